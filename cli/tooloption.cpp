#include "tooloption.h"

const ToolOption *ToolOption::named(QStringView name)
{
    if (name.size() == 1)
        return ofLetter(name.front());
    for (const ToolOption &option : toolOptions) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

const ToolOption *ToolOption::ofArgument(QStringView argument)
{
    if (argument.size() == 2 && argument.front() == u'-')
        return ofLetter(argument.back());
    if (!argument.startsWith(u"--"))
        return nullptr;
    QStringView name = argument.sliced(2);
    if (const qsizetype assign = name.indexOf(u'='); assign >= 0)
        name.truncate(assign);
    return name.size() > 1 ? named(name) : nullptr;
}

const ToolOption *ToolOption::ofLetter(QChar letter)
{
    for (const ToolOption &option : toolOptions) {
        if (option.shortName && letter == QLatin1Char(option.shortName))
            return &option;
    }
    return nullptr;
}
