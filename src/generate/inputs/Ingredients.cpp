#include "generate/inputs/Ingredients.h"

#include <algorithm>

#include <QImage>
#include <QImageReader>
#include <QPainter>

#include "foundation/Error.h"
#include "foundation/Text.h"
#include "generate/inputs/PrivateFolder.h"

namespace brevanto::Ingredients {

std::string_view slotName(Slot slot) {
  switch (slot) {
    case Slot::person:
      return "person";
    case Slot::outfit:
      return "outfit";
    case Slot::prop:
      return "prop";
    case Slot::place:
      return "place";
  }
  return "person";
}

std::vector<Item> orderedItems(const std::vector<Item>& items) {
  std::vector<Item> out;
  for (const Slot slot : kSlots)
    for (const Item& item : items)
      if (item.slot == slot) {
        out.push_back(item);
        break;
      }
  return out;
}

std::string phrasePrompt(const std::vector<std::pair<Slot, std::string>>& pieces, std::string_view prompt,
                         std::string_view sound) {
  std::string sheet;
  for (const auto& [slot, label] : pieces) {
    if (!sheet.empty()) sheet += ", ";
    sheet += "the ";
    sheet += slotName(slot);
    const std::string shown(trimWhitespace(label));
    if (!shown.empty()) sheet += " (" + shown + ")";
  }
  std::string out = "Reference sheet: " + (sheet.empty() ? std::string("none") : sheet) + ".";
  out += " Generated video: " + std::string(trimWhitespace(prompt));
  const std::string heard(trimWhitespace(sound));
  if (!heard.empty()) out += " Sound: " + heard;
  return out;
}

namespace {

QImage readPiece(const std::filesystem::path& file) {
  QImageReader reader(QString::fromStdString(file.string()));
  reader.setAutoTransform(true);
  QSize size = reader.size();
  if (size.isValid() && size.height() > kSheetHeight)
    // Decoded at the sheet's size where the format allows (JPEG scales while decoding).
    reader.setScaledSize(
        size.scaled(size.width() * kSheetHeight / size.height() + 1, kSheetHeight, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (image.isNull()) throw Error("The piece " + file.filename().string() + " isn't a picture Brevanto can read.");
  return image.height() == kSheetHeight ? image : image.scaledToHeight(kSheetHeight, Qt::SmoothTransformation);
}

}  // namespace

Composed compose(const std::vector<Item>& items, const std::filesystem::path& folder, const ComfyFlow& flow,
                 const RunValues& values) {
  const auto key = flow.ingredientsInputKey();
  if (!key) throw Error("\u201C" + flow.title + "\u201D takes no reference sheet.");
  const std::vector<Item> ordered = orderedItems(items);
  if (ordered.empty()) throw Error("Add a person to make a reference sheet.");
  std::vector<QImage> pictures;
  int width = 0;
  for (const Item& item : ordered) {
    pictures.push_back(readPiece(item.file));
    width += pictures.back().width();
  }
  constexpr int kGap = 16;
  width += kGap * static_cast<int>(pictures.size() - 1);
  QImage sheet(std::max(width, 1), kSheetHeight, QImage::Format_RGB32);
  sheet.fill(Qt::white);
  {
    QPainter painter(&sheet);
    int x = 0;
    for (const QImage& picture : pictures) {
      painter.drawImage(x, 0, picture);
      x += picture.width() + kGap;
    }
  }
  Composed out;
  out.key = *key;
  out.sheet = randomFileIn(folder, flow.id + "-sheet", ".png");
  if (!sheet.save(QString::fromStdString(out.sheet.string()), "PNG"))
    throw Error("The reference sheet couldn't be written.");
  out.values = values;
  std::vector<std::pair<Slot, std::string>> pairs;
  for (const Item& item : ordered) pairs.emplace_back(item.slot, item.label);
  const auto text = [&](const char* k) {
    const auto found = values.find(k);
    return found != values.end() && found->second.is_string() ? found->second.get<std::string>() : std::string();
  };
  out.values["prompt"] = phrasePrompt(pairs, text("prompt"), text("sound"));
  return out;
}

}  // namespace brevanto::Ingredients
