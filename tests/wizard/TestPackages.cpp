/*
 * Builds the inputs of the wizard tests as strings: a tiny bitmap, a settings package and payload
 * packages in XML. Binary content goes through Base64Encode and free text through EncodeXmlText
 * before it is joined into the markup. The two public payload builders share one private function
 * and differ in whether the count can be overridden and whether sizes and checksums are added.
 */
#include "TestPackages.h"

#include "format/Checksum.h"

namespace tessel::testing {

std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16 |
                     static_cast<uint8_t>(bytes[i + 1]) << 8 | static_cast<uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes are left, padded with zero bits. The single byte "M" (0x4D) gives indexes
    // 19 and 16, so "TQ==".
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

// Works in one pass over the input, so the ampersands it adds aren't encoded again. Quotes are
// replaced as well, which lets the result stand inside a double-quoted attribute.
std::string EncodeXmlText(std::string_view text) {
  std::string encoded;
  for (char c : text) {
    switch (c) {
      case '&':
        encoded += "&amp;";
        break;
      case '<':
        encoded += "&lt;";
        break;
      case '>':
        encoded += "&gt;";
        break;
      case '"':
        encoded += "&quot;";
        break;
      default:
        encoded += c;
    }
  }
  return encoded;
}

std::string SmallBitmap() {
  std::string bmp = "BM";
  auto put32 = [&bmp](uint32_t value) {
    // Lowest byte first, as the bitmap format requires: 54 becomes 36 00 00 00 in hex.
    for (int i = 0; i < 4; ++i) bmp += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  auto put16 = [&bmp](uint16_t value) {
    bmp += static_cast<char>(value & 0xFF);
    bmp += static_cast<char>(value >> 8);
  };
  // Two pixels of 3 bytes take 6, padded to 8 because rows are multiples of 4 bytes; the file is
  // 62 bytes long.
  put32(14 + 40 + 8);  // file size: headers and one padded row of two pixels
  put32(0);
  put32(14 + 40);
  put32(40);
  put32(2);
  put32(1);
  put16(1);
  put16(24);
  put32(0);
  put32(8);
  put32(2835);
  put32(2835);
  put32(0);
  put32(0);
  bmp += std::string("\x10\x20\xF0\x00\x80\x40\x00\x00", 8);
  return bmp;
}

// Replaces the value of a known name in place, since an element with the same attribute twice
// isn't well-formed XML. New names go to the end, and the package lists them in that order.
void SettingsPackage::Set(const std::string& name, const std::string& value) {
  for (auto& attribute : attributes) {
    if (attribute.first == name) {
      attribute.second = value;
      return;
    }
  }
  attributes.emplace_back(name, value);
}

std::string BuildSettingsPackage(const SettingsPackage& settings) {
  std::string xml = "<app isscreensaver=\"" + EncodeXmlText(settings.isscreensaver) + "\">";
  // The count is 0 although a file0 element is present, so the count and the children disagree
  // here.
  xml +=
      "<externalfiles filenum=\"0\"><filenames></filenames><fullpaths></fullpaths>"
      "<filedata><file0></file0></filedata></externalfiles>";
  if (settings.withInstallerElement) {
    xml += "<exeinstaller";
    for (const auto& [name, value] : settings.attributes) {
      xml += " " + name + "=\"" + EncodeXmlText(value) + "\"";
    }
    xml += "><topimagedata>" + Base64Encode(settings.banner) + "</topimagedata>";
    xml += "<installerimagedata>" + Base64Encode(settings.sidePicture) + "</installerimagedata>";
    xml += "<tncdata>" + Base64Encode(settings.licence) + "</tncdata></exeinstaller>";
  }
  return xml + "</app>";
}

namespace {

std::string PayloadPackage(const std::vector<PayloadFile>& files,
                           std::optional<std::string> fileCount, bool withChecks) {
  std::string names;
  std::string paths;
  std::string data;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Each name ends with a comma, the last one too: "a.txt,b.txt,".
    names += files[i].name + ",";
    paths += "C:\\build\\" + files[i].name + ",";
    std::string checks;
    if (withChecks) {
      // Size and checksum are taken from the raw bytes, not from their longer Base64 text.
      checks = " size=\"" + std::to_string(files[i].bytes.size()) + "\" xxh3=\"" +
               format::PayloadChecksumText(files[i].bytes) + "\"";
    }
    data += "<file" + std::to_string(i) + checks + ">" + Base64Encode(files[i].bytes) + "</file" +
            std::to_string(i) + ">";
  }
  // A given count is used as it stands, even if it is no number or doesn't match the files, such
  // as "5" for two files.
  std::string count = fileCount.value_or(std::to_string(files.size()));
  return "<app><externalfiles filenum=\"" + EncodeXmlText(count) + "\"><filenames>" +
         EncodeXmlText(names) + "</filenames><fullpaths>" + EncodeXmlText(paths) +
         "</fullpaths><filedata>" + data + "</filedata></externalfiles></app>";
}

}  // namespace

std::string BuildPayloadPackage(const std::vector<PayloadFile>& files,
                                std::optional<std::string> fileCount) {
  return PayloadPackage(files, std::move(fileCount), false);
}

std::string BuildCheckedPayloadPackage(const std::vector<PayloadFile>& files) {
  return PayloadPackage(files, std::nullopt, true);
}

}  // namespace tessel::testing
