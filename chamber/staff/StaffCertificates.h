// SPDX-License-Identifier: MIT
// The staff API's certificates: the queue, one certificate as printed with its history, the actions on
// it, the dashboard, and the states, actions and limits the console draws from (meta).
#pragma once

#include <map>
#include <string>

#include "chamber/office/Office.h"
#include "chamber/staff/StaffQueue.h"
#include "chamber/staff/StaffCall.h"

namespace chamber::staffapi {

/// The queue's filters from the query; 400 for a parameter the queue does not know.
QueueFilter filterOf(const std::map<std::string, std::string>& q, std::int32_t caller);

void queue(Call& call);
void certificate(Call& call);
/// The action the route names on the certificate its path names.
void act(Call& call, const IssueSetup& issue);
void meta(Call& call);
void dashboard(Call& call);

}  // namespace chamber::staffapi
