// SPDX-License-Identifier: MIT
// The staff API's exports: the queue's certificates and the audit trail as CSV, streamed in slices.
#pragma once

#include "chamber/store/Database.h"
#include "chamber/staff/StaffCall.h"

namespace chamber::staffapi {

void exportCertificates(Call& call, DatabasePool& pool);
void exportAudit(Call& call, DatabasePool& pool);

}  // namespace chamber::staffapi
