// SPDX-License-Identifier: MIT
// What the chamber accepts as a supporting document: a PDF that is whole, not encrypted, and carries no
// JavaScript, launch actions or embedded files; checked by reading its structure with qpdf.
#pragma once

#include <filesystem>
#include <string>

namespace chamber {

/// What the check learnt of an accepted file.
struct PdfFacts {
  int pages = 0;
};

/// Checks the file; throws RequestError with a text that says why it is refused: 415 when it is no PDF at
/// all, 422 when it is damaged, encrypted, has no page, or carries JavaScript, a launch action or an
/// embedded file.
PdfFacts checkPdf(const std::filesystem::path& file);

/// The file's SHA-256 in lower-case hex, read a piece at a time.
std::string fileSha256(const std::filesystem::path& file);

}  // namespace chamber
