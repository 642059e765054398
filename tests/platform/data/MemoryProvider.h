// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/data/Provider.h"

namespace testing_support {

using namespace platform::data;

/// A provider over in-memory tables that applies a delta the way the chamber's server does: the first
/// field is the key, a modify or delete must find its row by every original value, and with maxErrors 0
/// a refusal keeps the table as it was.
class MemoryProvider : public Provider {
 public:
  static constexpr const char* kConflict = "Record not found or changed by another user";

  std::map<std::string, ProviderData> tables;
  std::vector<Params> opened;  ///< parameters of every open, in order
  std::vector<ApplyRequest> applied;
  std::string failWith;  ///< when set, every call throws this text

  ProviderData open(const std::string& provider, const Params& params) override {
    opened.push_back(params);
    if (!failWith.empty()) throw std::runtime_error(failWith);
    const auto it = tables.find(provider);
    if (it == tables.end()) throw std::runtime_error("Provider '" + provider + "' not found");
    return it->second;
  }

  ApplyResult apply(const std::string& provider, const ApplyRequest& request) override {
    applied.push_back(request);
    if (!failWith.empty()) throw std::runtime_error(failWith);
    ProviderData& table = tables.at(provider);
    ProviderData work = table;
    ApplyResult result;
    for (std::size_t i = 0; i < request.delta.size(); ++i)
      if (!applyOne(work, request.delta[i])) {
        ++result.errorCount;
        result.errors.push_back({static_cast<int>(i), kConflict});
      }
    if (request.maxErrors < 0 || result.errorCount <= request.maxErrors) table = std::move(work);
    return result;
  }

 private:
  static int column(const ProviderData& t, const std::string& name) {
    for (std::size_t i = 0; i < t.fields.size(); ++i)
      if (t.fields[i].name == name) return static_cast<int>(i);
    throw std::runtime_error("Field '" + name + "' not found");
  }

  static bool applyOne(ProviderData& t, const Change& c) {
    if (c.kind == ChangeKind::Insert) {
      Row row(t.fields.size());
      for (const auto& fv : c.newValues) row[static_cast<std::size_t>(column(t, fv.name))] = fv.value;
      t.rows.push_back(std::move(row));
      return true;
    }
    for (auto it = t.rows.begin(); it != t.rows.end(); ++it) {
      bool same = true;
      for (const auto& fv : c.oldValues)
        same = same && (*it)[static_cast<std::size_t>(column(t, fv.name))] == fv.value;
      if (!same) continue;
      if (c.kind == ChangeKind::Delete) {
        t.rows.erase(it);
      } else {
        for (const auto& fv : c.newValues) (*it)[static_cast<std::size_t>(column(t, fv.name))] = fv.value;
      }
      return true;
    }
    return false;
  }
};

}  // namespace testing_support
