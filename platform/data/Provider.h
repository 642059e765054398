// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/data/Value.h"

namespace platform::data {

/// Integer parameters of a provider by name.
using Params = std::map<std::string, std::int32_t>;

/// What opening a provider yields: its field list and all its rows, in the provider's order.
struct ProviderData {
  std::vector<FieldDef> fields;
  std::vector<Row> rows;
};

enum class ChangeKind { Insert, Modify, Delete };

struct FieldValue {
  std::string name;
  Value value;
  bool operator==(const FieldValue&) const = default;
};

/// One entry of a dataset's change log as it is applied.
struct Change {
  ChangeKind kind = ChangeKind::Insert;
  std::vector<FieldValue> oldValues;  ///< modify, delete: every sent field's original value
  std::vector<FieldValue> newValues;  ///< insert: the row's values; modify: the changed fields
};

struct ApplyRequest {
  Params params;
  int maxErrors = 0;
  std::vector<Change> delta;
};

struct ApplyError {
  int index = 0;  ///< position of the refused change in the delta
  std::string error;
};

struct ApplyResult {
  int errorCount = 0;
  std::vector<ApplyError> errors;
};

/// Where datasets get their rows from and send their changes to. Failures are thrown as exceptions
/// whose what() is the text to show.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual ProviderData open(const std::string& provider, const Params& params) = 0;
  virtual ApplyResult apply(const std::string& provider, const ApplyRequest& request) = 0;
};

}  // namespace platform::data
