// SPDX-License-Identifier: MIT
// The chamber's logo: its emblem over its name in Arabic and English.
#include "assets/Canvas.h"

namespace assets {

namespace {

constexpr int kSide = 128;
/// The emblem's centre and radius; its top stays clear of the rows a dialog may hide.
constexpr QPointF kEmblemCentre(64, 39);
constexpr qreal kEmblemRadius = 30;

const QColor kNameColour(0x1f, 0x4d, 0x33);
/// The emblem's share of an icon's side: a little margin, as desktop icons keep.
constexpr qreal kIconEmblemShare = 0.47;

}  // namespace

Drawing drawChamberLogo() {
  QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  Canvas canvas(image);
  drawEmblem(canvas.painter(), kEmblemCentre, kEmblemRadius, false);
  const TextStyle arabic{Script::Arabic, 12.5, true, Qt::AlignHCenter | Qt::AlignVCenter, kNameColour, false};
  const TextStyle english{Script::Latin, 9, true, Qt::AlignHCenter | Qt::AlignVCenter, kNameColour, false};
  canvas.text(QRectF(1, 70, 126, 32), QStringLiteral("غرفة تجارة وصناعة\nمحافظة تافرين"), arabic);
  canvas.text(QRectF(1, 102, 126, 25), QStringLiteral("Tavrin Chamber of\nCommerce and Industry"), english);
  std::vector<PrintedText> texts = canvas.printed();
  QStringList problems = canvas.finish();
  return {image, problems, std::move(texts), {}, QRectF(image.rect())};
}

QImage drawAppIcon(int side) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // The emblem alone: the chamber's name cannot be read at desktop icon sizes.
  drawEmblem(painter, QPointF(side / 2.0, side / 2.0), side * kIconEmblemShare, false);
  return image;
}

}  // namespace assets
