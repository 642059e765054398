// SPDX-License-Identifier: MIT
// The staff API's accounts: the companies and the office's staff, listed and changed by admins; every
// officer gets the companies' names, which the queue's filter offers.
#pragma once

#include "chamber/staff/StaffCall.h"

namespace chamber::staffapi {

void companies(Call& call);
void companyNames(Call& call);
void addCompany(Call& call);
/// A company's new password, or its deactivation, as the route names it.
void changeCompany(Call& call);
void staff(Call& call);
void addStaff(Call& call);
/// A staff account's new password, or its deactivation, as the route names it.
void changeStaff(Call& call);

}  // namespace chamber::staffapi
