// SPDX-License-Identifier: MIT
// The certificate's rules apart from any window: what a new certificate starts with, its total, the first
// box a send finds empty, what a copy of a stored certificate takes over and what an X button empties.
// Standard library only: the main window's handlers call them, and their tests need neither a window nor a
// server.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Value.h"
#include "server/Contract.h"

namespace rules {

using platform::data::Value;

/// Reads a column of a certificate by its name: its value, null when the column is empty.
using Columns = std::function<Value(std::string_view column)>;

/// One value for one column of the certificate being edited.
struct Write {
  std::string column;
  Value value;
  bool operator==(const Write&) const = default;
};

/// The values of a new certificate of the session's `language` and `company`, in the order they are
/// written; every other column stays empty.
std::vector<Write> newCertificate(contract::Language language, std::int32_t company,
                                  const platform::data::Date& today, const platform::data::DateTime& now);

/// The certificate's value: its four line amounts summed from line 1 to line 4 in extended precision, an
/// empty amount counting as 0.
double total(const Columns& certificate);

/// What a send checks, in the order it checks: the boxes of the whole certificate, that one goods line has
/// its item, then on each line that has its item its name, quantity, number of packages and amount.
enum class Check {
  Producer,
  Importer,
  TransportDate,
  CertificateDate,
  InvoiceNumber,
  LocalInputs,
  AnyItem,
  LineName,
  LineQuantity,
  LinePackages,
  LineAmount,
};

/// The check a certificate fails and, for the checks of a goods line, that line (1 to 4; 0 otherwise).
struct Gap {
  Check check;
  int line = 0;
  bool operator==(const Gap&) const = default;
};

/// The first check the certificate fails before it may be sent; nullopt when it passes them all. A box is
/// missing only when it is empty: a zero or a negative number passes.
std::optional<Gap> firstGap(const Columns& certificate);

/// A new certificate like the stored `certificate`: every one of its columns but its key, company, time of
/// entry, state, issued number and dates (which a new one starts as today), in the certificate's order.
/// nullopt when it is a certificate of the other form than the session's `language`.
std::optional<std::vector<Write>> copyAsNew(const Columns& certificate, contract::Language language);

/// The columns of goods line `line` that its X button empties, in the order it empties them.
std::vector<std::string> clearedColumns(int line);

}  // namespace rules
