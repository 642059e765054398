// SPDX-License-Identifier: MIT
#include "tests/support/TestPdf.h"

#include <openssl/sha.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <array>
#include <cstdio>

namespace testsupport {

// Builds small PDF files in memory from a recipe and hashes byte strings. makePdf adds the pages
// first, then hangs an active or embedded item on the document catalog if the flaw calls for one,
// and writes the result to a memory buffer. Encryption and damage come later because they act on
// the written output: one is a writer setting, the other cuts the finished bytes. The seed goes
// into every page's text, so recipes that differ only in seed give different files.
std::string makePdf(const PdfRecipe& recipe) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper pages(pdf);
  for (int i = 0; i < recipe.pages; ++i) {
    std::string content = "% page " + std::to_string(i + 1) + " of file " + std::to_string(recipe.seed) + "\n";
    if (i == 0 && recipe.padTo > content.size()) {
      // Comment lines of varied bytes: a content stream a reader accepts, which compresses poorly.
      std::size_t n = static_cast<std::size_t>(recipe.seed) * 7919 + 1;
      // Each round adds 80 bytes ('%', 78 characters, newline), so the content passes padTo by at
      // most 79: from 19 bytes with padTo 100 it grows to 99, then 179.
      while (content.size() < recipe.padTo) {
        std::string line = "%";
        for (int k = 0; k < 78; ++k) {
          n = n * 6364136223846793005ULL + 1442695040888963407ULL;
          // The range is '!' to 'z' (33 + 89 = 122), so no line break can end the comment early.
          line += static_cast<char>('!' + (n >> 33) % 90);
        }
        content += line + "\n";
      }
    }
    content += "0 0 m 100 100 l S\n";
    auto page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] /Resources << >> >>"));
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    pages.addPage(QPDFPageObjectHelper(page), false);
  }
  auto root = pdf.getRoot();
  switch (recipe.flaw) {
    case PdfFlaw::JavaScript:
      root.replaceKey("/OpenAction", QPDFObjectHandle::parse("<< /S /JavaScript /JS (app.alert\\(1\\)) >>"));
      break;
    case PdfFlaw::LaunchAction:
      root.replaceKey("/OpenAction", QPDFObjectHandle::parse("<< /S /Launch /F (calc.exe) >>"));
      break;
    case PdfFlaw::EmbeddedFile: {
      auto file = QPDFObjectHandle::newStream(&pdf, "hidden");
      file.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/EmbeddedFile"));
      auto spec2 = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Filespec /F (a.exe) >>"));
      spec2.replaceKey("/EF", QPDFObjectHandle::parse("<< >>"));
      // getKey returns a handle to the same dictionary, so this changes spec2 itself.
      spec2.getKey("/EF").replaceKey("/F", file);
      auto names = QPDFObjectHandle::parse("<< /EmbeddedFiles << /Names [(a.exe)] >> >>");
      // A name tree's array alternates key and value; this adds the value for (a.exe).
      names.getKey("/EmbeddedFiles").getKey("/Names").appendItem(spec2);
      root.replaceKey("/Names", names);
      break;
    }
    default:
      break;
  }
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  // Otherwise the file's /ID would change from run to run.
  writer.setStaticID(true);
  writer.setCompressStreams(false);  // so that the padding makes the size
  if (recipe.flaw == PdfFlaw::Encrypted)
    writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  std::string bytes(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  // The cut loses the end of the file, where the cross-reference table and trailer stand.
  if (recipe.flaw == PdfFlaw::Damaged) bytes.resize(bytes.size() / 2);
  return bytes;
}

std::string sha256Hex(const std::string& bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  std::string hex;
  for (const unsigned char c : digest) {
    // Two digits and the terminating zero; 0x0a gives "0a".
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  return hex;
}

}  // namespace testsupport
