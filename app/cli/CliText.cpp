/*
 * Holds the one language choice that the tool's texts depend on.
 */
#include "app/cli/CliText.h"

namespace {

// A plain bool without a lock: set it before other threads ask for texts.
bool chinese = false;

} // namespace

bool chineseWanted(const QProcessEnvironment &env)
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = env.value(QString::fromLatin1(name));
        // The first value found decides: LC_ALL=en_US with LANG=zh_CN gives English.
        if (!value.isEmpty())
            return value.startsWith(QLatin1String("zh"));
    }
    return false;
}

void chooseChinese(bool on)
{
    chinese = on;
}

bool chineseChosen()
{
    return chinese;
}

Language chosenLanguage()
{
    return chinese ? Language::Chinese : Language::English;
}

QString say(const char *inChinese, const char *inEnglish)
{
    return QString::fromUtf8(chinese ? inChinese : inEnglish);
}
