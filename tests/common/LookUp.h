#pragma once

#include "model/AppFunc.h"
#include "tests/common/Wait.h"

#include <optional>

namespace testutil {

// Looks the desktop's spreadsheet application up as the window does before an export (the
// model's exports read the last lookup's answer), serving events until it has answered;
// true when the desktop has one.
inline bool lookUpSpreadsheet(TTarvikConfig& model)
{
    std::optional<bool> found;
    model.LookUpSpreadsheet(nullptr, [&](bool f) { found = f; });
    waitUntil([&] { return found.has_value(); });
    return found.value_or(false);
}

} // namespace testutil
