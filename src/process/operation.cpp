#include "operation.h"

std::optional<Operation> Operation::fromTask(int processType, const ParamMap &params)
{
    const auto param = [&params](const char *key) { return params.value(QLatin1String(key)); };
    switch (processType) {
    case ::ExtractNum:
        return Operation { ExtractNum, {}, {}, 0 };
    case ::ExtractEmail:
        return Operation { ExtractEmail, {}, {}, 0 };
    case ::ExtractUrl:
        return Operation { ExtractUrl, {}, {}, 0 };
    case ::AddPrefix:
        return Operation { AddPrefix, param("prefix"), {}, 0 };
    case ::AddSuffix:
        return Operation { AddSuffix, param("suffix"), {}, 0 };
    case ::RemovePrefix:
        return Operation { RemovePrefix, {}, {}, param("len").toInt(nullptr, 10) };
    case ::RemoveSuffix:
        return Operation { RemoveSuffix, {}, {}, param("len").toInt(nullptr, 10) };
    case ::RemoveBlankRow:
        return Operation { RemoveBlank, {}, {}, 0 };
    case ::FindReplace:
        return Operation { Replace, param("before"), param("after"), 0 };
    case ::RemoveDuplicates:
        return Operation { Dedup, {}, {}, 0 };
    default:
        return std::nullopt;
    }
}
