// SPDX-License-Identifier: MIT
#pragma once

namespace platform::ui {

/// Shows the wait cursor over the whole application while `busy` (calls nest: each true is matched by one
/// false). Meant as the busy hook of the server connection, which calls it around every blocking request.
void showWaitCursor(bool busy);

}  // namespace platform::ui
