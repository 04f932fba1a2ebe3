#pragma once
#include "common/Language.h"
#include "engine/PassReport.h"

#include <QString>

// The words of every value a pass, a restore and their history are told in: the stored key (the
// history's and the scripts' ASCII), the Chinese text and the English text. Every place that shows
// one of these values takes its words from here.

struct Words {
    const char *key;
    const char *chinese;
    const char *english;
};

// The words of one value; an unknown value has the words of the type's fallback (Failed, Differential,
// Version, Other, Copy).
const Words &wordsOf(Outcome outcome);
const Words &wordsOf(PassKind kind);
const Words &wordsOf(Phase phase);
const Words &wordsOf(Reason reason);
const Words &wordsOf(Operation operation);
const Words &wordsOf(SkipKind kind);

// The text of the words in language.
QString wordText(const Words &words, Language language);
// The stored key.
QString wordKey(const Words &words);

template<typename T>
QString textOf(T value, Language language = Language::Chinese)
{
    return wordText(wordsOf(value), language);
}

template<typename T>
QString keyOf(T value)
{
    return wordKey(wordsOf(value));
}

// The value of a stored key; false (and value as it was) for a key of no value of the type.
bool fromKey(const QString &key, Outcome &value);
bool fromKey(const QString &key, PassKind &value);
bool fromKey(const QString &key, Reason &value);
bool fromKey(const QString &key, Operation &value);
bool fromKey(const QString &key, SkipKind &value);

// The sentence the user reads for a pass (or restore) that failed for reason at path.
QString failureSentence(Reason reason, const QString &path, Language language);
// The sentence of a restore that could write nothing: where a restore's reason means something else
// than a pass's (another user's link on the way, an empty original place), its own; else as a pass's.
QString restoreFailureSentence(Reason reason, const QString &path, Language language);

// What the filters left out, in words: "隐藏 3、扩展名 1" (kinds with a count only); empty when nothing.
QString skippedText(const SkipCounts &skipped, Language language = Language::Chinese);
