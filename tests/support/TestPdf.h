// SPDX-License-Identifier: MIT
// PDF files made in the test with qpdf: a plain one of given pages and size, and the kinds the chamber
// refuses (JavaScript, a launch action, an embedded file, encrypted, damaged).
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

enum class PdfFlaw { None, JavaScript, LaunchAction, EmbeddedFile, Encrypted, Damaged };

struct PdfRecipe {
  int pages = 1;
  /// The file is padded to about this many bytes (a page's content stream of comments; 0: no padding).
  std::size_t padTo = 0;
  /// Makes files of the same pages and size differ.
  int seed = 0;
  PdfFlaw flaw = PdfFlaw::None;
};

/// The file's bytes.
std::string makePdf(const PdfRecipe& recipe = {});

/// SHA-256 of `bytes` in lower-case hex.
std::string sha256Hex(const std::string& bytes);

}  // namespace testsupport
