#pragma once
#include "engine/Words.h"

#include <QProcessEnvironment>
#include <QString>

// The tool's language: Chinese when the locale asks for it, English otherwise.

// True when the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty begins with "zh".
bool chineseWanted(const QProcessEnvironment &env);
// Chooses the language of every text that follows.
void chooseChinese(bool chinese);
bool chineseChosen();
// The chosen language in the terms of the word table.
Language chosenLanguage();
// The text in the chosen language (both given in UTF-8).
QString say(const char *chinese, const char *english);
