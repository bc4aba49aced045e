// The resource rewrite on real executables: every resource the stub had survives byte for byte,
// the packages land as RCDATA in the stub's language, headers and checksum stay consistent, a
// signature can be added afterwards and verifies, and damaged files are refused without a crash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "PackTestSupport.h"
#include "base/Exception.h"
#include "pack/commands/Builder.h"
#include "pack/pe/PeResources.h"

namespace tessel::pack {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

uint32_t Get32(const std::string& bytes, std::size_t at) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
uint16_t Get16(const std::string& bytes, std::size_t at) {
  uint16_t value;
  std::memcpy(&value, bytes.data() + at, 2);
  return value;
}

struct Headers {
  uint32_t optional;
  uint16_t sectionCount;
  uint32_t checksumOffset;
  uint32_t sizeOfImage;
  uint32_t sectionAlignment;
  uint32_t lastSectionEnd;  // virtual
  uint32_t securityDirectory;
  uint32_t resourceRawPointer;  // where the resource section starts in the file
};

Headers ReadHeaders(const std::string& image) {
  const uint32_t pe = Get32(image, 0x3C);
  Headers headers{};
  headers.optional = pe + 24;
  headers.sectionCount = Get16(image, pe + 6);
  headers.checksumOffset = headers.optional + 64;
  headers.sizeOfImage = Get32(image, headers.optional + 56);
  headers.sectionAlignment = Get32(image, headers.optional + 32);
  const bool is64 = Get16(image, headers.optional) == 0x20B;
  headers.securityDirectory = headers.optional + (is64 ? 112 : 96) + 4 * 8;
  const uint32_t resourceRva = Get32(image, headers.optional + (is64 ? 112 : 96) + 2 * 8);
  const uint32_t table = headers.optional + Get16(image, pe + 20);
  for (uint16_t i = 0; i < headers.sectionCount; ++i) {
    const uint32_t end = Get32(image, table + 40 * i + 12) + Get32(image, table + 40 * i + 8);
    headers.lastSectionEnd = std::max(headers.lastSectionEnd, end);
    if (Get32(image, table + 40 * i + 12) == resourceRva) {
      headers.resourceRawPointer = Get32(image, table + 40 * i + 20);
    }
  }
  return headers;
}

struct ImageCase {
  const char* path;
  bool is64;
  int addedSections;  // 1 when the resources are not the last section
};

class ResourceRewrite : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ResourceRewrite, KeepsEveryResourceAndAddsThePackages) {
  TESSEL_REQUIRE_STUB(GetParam().path);
  const std::string stubBytes = ReadBytes(GetParam().path);
  const PeImage stub(stubBytes, "stub");
  EXPECT_EQ(stub.IsPe32Plus(), GetParam().is64);
  const std::vector<Resource>& original = stub.Resources();
  // Icon, icon group, string table, two RCDATA and the version.
  ASSERT_GE(original.size(), 6u);

  const std::string packed =
      stub.WithResources(WithPackages(original, "<app>settings</app>", "<app>payload</app>"));
  const PeImage result(packed, "packed");
  ASSERT_EQ(result.Resources().size(), original.size() + 2);
  for (const Resource& resource : original) {
    const Resource* kept = FindSameResource(result.Resources(), resource);
    ASSERT_NE(kept, nullptr) << resource.type.ToString() << "/" << resource.name.ToString();
    EXPECT_EQ(kept->data, resource.data)
        << resource.type.ToString() << "/" << resource.name.ToString();
    EXPECT_EQ(kept->codePage, resource.codePage);
  }
  // The stub's RCDATA are US English, so the packages are too.
  const Resource* settings =
      FindSameResource(result.Resources(),
                       {ResourceId::Number(kRtRcData), ResourceId::Name("EXFILES"), 1033, 0, {}});
  const Resource* payload =
      FindSameResource(result.Resources(),
                       {ResourceId::Number(kRtRcData), ResourceId::Name("EXDFILES"), 1033, 0, {}});
  ASSERT_NE(settings, nullptr);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(settings->data, "<app>settings</app>");
  EXPECT_EQ(payload->data, "<app>payload</app>");

  const Headers before = ReadHeaders(stubBytes);
  const Headers after = ReadHeaders(packed);
  EXPECT_EQ(after.sectionCount, before.sectionCount + GetParam().addedSections);
  EXPECT_EQ(after.sizeOfImage, (after.lastSectionEnd + after.sectionAlignment - 1) /
                                   after.sectionAlignment * after.sectionAlignment);
  // On a page boundary in the file, the loader maps the packages instead of reading them all.
  EXPECT_EQ(after.resourceRawPointer % 4096, 0u);
  EXPECT_EQ(Get32(packed, after.checksumOffset), PeChecksum(packed, after.checksumOffset));
  // Everything before the section table and the code itself are untouched.
  EXPECT_EQ(packed.substr(0, 0x3C), stubBytes.substr(0, 0x3C));
  EXPECT_EQ(packed.substr(0x400, 0x200), stubBytes.substr(0x400, 0x200));
}

TEST_P(ResourceRewrite, RepackingReplacesThePackagesInPlaceAndIsRepeatable) {
  TESSEL_REQUIRE_STUB(GetParam().path);
  const PeImage stub(ReadBytes(GetParam().path), "stub");
  const std::string first = stub.WithResources(WithPackages(stub.Resources(), "one", "two"));
  EXPECT_EQ(first, stub.WithResources(WithPackages(stub.Resources(), "one", "two")));

  const PeImage packed(first, "packed");
  const std::string second =
      packed.WithResources(WithPackages(packed.Resources(), "three", "four"));
  const PeImage repacked(second, "repacked");
  EXPECT_EQ(repacked.Resources().size(), stub.Resources().size() + 2);
  EXPECT_EQ(ReadHeaders(second).sectionCount, ReadHeaders(first).sectionCount);
  int settingsCount = 0;
  for (const Resource& resource : repacked.Resources()) {
    if (resource.name == ResourceId::Name("EXFILES")) {
      ++settingsCount;
      EXPECT_EQ(resource.data, "three");
    }
  }
  EXPECT_EQ(settingsCount, 1);
}

TEST_P(ResourceRewrite, DataBehindTheSectionsMovesAlong) {
  TESSEL_REQUIRE_STUB(GetParam().path);
  const std::string trailer = "appended bytes that belong to nobody";
  const PeImage stub(ReadBytes(GetParam().path) + trailer, "stub");
  const std::string packed =
      stub.WithResources(WithPackages(stub.Resources(), std::string(70000, 's'), "p"));
  EXPECT_TRUE(packed.ends_with(trailer));
  EXPECT_NO_THROW(PeImage(packed, "packed"));
}

// Each directory counts its named and its numbered entries in 16 bits.
TEST(ResourceRewrite, DirectoriesBeyondSixteenBitCountsAreRefused) {
  TESSEL_REQUIRE_STUB(testing::kImage32);
  const PeImage image(ReadBytes(testing::kImage32), "image");
  const auto named = [](uint32_t i) { return ResourceId::Name("N" + std::to_string(i)); };
  const auto numbered = [](uint32_t i) { return ResourceId::Number(static_cast<uint16_t>(i)); };
  const struct {
    const char* what;
    uint32_t count;
    std::function<ResourceId(uint32_t)> name;
    bool level;  // languages of one name instead of names of one type
    bool refused;
  } cases[] = {
      {"65,535 named", 65535, named, false, false},
      {"65,536 named", 65536, named, false, true},
      {"65,536 numbered", 65536, numbered, false, true},
      {"65,536 languages", 65536, named, true, true},
  };
  for (const auto& c : cases) {
    std::vector<Resource> resources;
    for (uint32_t i = 0; i < c.count; ++i) {
      const ResourceId name = c.level ? ResourceId::Name("ONE") : c.name(i);
      const auto language = static_cast<uint16_t>(c.level ? i : 0);
      resources.push_back({ResourceId::Number(kRtRcData), name, language, 0, "x"});
    }
    if (!c.refused) {
      const PeImage written(image.WithResources(resources), "written");
      EXPECT_EQ(written.Resources().size(), c.count) << c.what;
      continue;
    }
    try {
      image.WithResources(resources);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const Exception& error) {
      EXPECT_NE(error.Message().find("at most 65,535 named and 65,535 numbered"), std::string::npos)
          << c.what << ": " << error.Message();
    }
  }
}

// Entries that point at one name string or one datum are read as one: memory stays within the
// file's size, and writing them again keeps them shared.
TEST(ResourceRewrite, SharedNamesAndDataAreHeldOnce) {
  TESSEL_REQUIRE_STUB(testing::kImage32);
  const PeImage image(ReadBytes(testing::kImage32), "image");
  const ResourceId longName = ResourceId::Name(std::string(65535, 'L'));
  const ResourceBytes datum(std::string(100000, 'd'));
  std::vector<Resource> resources;
  for (uint16_t type = 1; type <= 50; ++type) {
    resources.push_back({ResourceId::Number(type), longName, 0, 0, datum});
  }
  const std::string written = image.WithResources(resources);
  EXPECT_LT(written.size(), image.Bytes().size() + 2 * 65535 + 100000 + 20000);

  const PeImage read(written, "read");
  ASSERT_EQ(read.Resources().size(), resources.size());
  for (const Resource& resource : read.Resources()) {
    EXPECT_EQ(resource.name.text.get(), read.Resources().front().name.text.get());
    EXPECT_EQ(resource.data.data(), read.Resources().front().data.data());
    EXPECT_EQ(resource.data, datum);
  }
}

INSTANTIATE_TEST_SUITE_P(Images, ResourceRewrite,
                         ::testing::Values(ImageCase{testing::kStub64, true, 1},
                                           ImageCase{testing::kImage32, false, 0}));

TEST(ResourceRewrite, SignedResultVerifiesAndRepackingDropsTheSignature) {
  TESSEL_REQUIRE_STUB(testing::kStub64);
  TESSEL_SKIP_IF_MISSING(test_support::MissingCommand({"osslsigncode", "openssl"}));
  ScratchFolder folder;
  const PeImage stub(ReadBytes(testing::kStub64), "stub");
  WriteBytes(folder / "setup.exe", stub.WithResources(WithPackages(stub.Resources(), "s", "p")));
  const std::string dir = folder.Path().string();
  const std::string commands =
      "cd '" + dir + "' && " +
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 "
      "-subj '/CN=Tessel throwaway' >/dev/null 2>&1 && "
      "osslsigncode sign -certs cert.pem -key key.pem -n Tessel -in setup.exe -out signed.exe "
      ">/dev/null && osslsigncode verify -CAfile cert.pem -in signed.exe >verify.txt 2>&1";
  ASSERT_EQ(std::system(commands.c_str()), 0) << ReadBytes(folder / "verify.txt");

  // The signing tool computes the checksum itself: ours must agree with it.
  const std::string signedBytes = ReadBytes(folder / "signed.exe");
  const Headers signedHeaders = ReadHeaders(signedBytes);
  EXPECT_EQ(Get32(signedBytes, signedHeaders.checksumOffset),
            PeChecksum(signedBytes, signedHeaders.checksumOffset));
  ASSERT_NE(Get32(signedBytes, signedHeaders.securityDirectory + 4), 0u);

  const PeImage signedImage(signedBytes, "signed");
  const std::string repacked =
      signedImage.WithResources(WithPackages(signedImage.Resources(), "s2", "p2"));
  EXPECT_EQ(Get32(repacked, ReadHeaders(repacked).securityDirectory), 0u);
  EXPECT_EQ(Get32(repacked, ReadHeaders(repacked).securityDirectory + 4), 0u);
  EXPECT_LT(repacked.size(), signedBytes.size());
}

TEST(ResourceRewrite, RefusesWhatIsNoExecutable) {
  const std::string notPe[] = {"", "MZ", "This is a text file, not a program.\n",
                               std::string(4096, '\0'), "MZ" + std::string(62, '\xFF')};
  for (const std::string& bytes : notPe) EXPECT_THROW(PeImage(bytes, "x"), Exception);
}

TEST(ResourceRewrite, RefusesEveryCutOffCopyWithoutACrash) {
  TESSEL_REQUIRE_STUB(testing::kStub64);
  const std::string stub = ReadBytes(testing::kStub64);
  for (std::size_t length = 0; length < stub.size(); length += 61) {
    EXPECT_THROW(PeImage(stub.substr(0, length), "cut"), Exception) << length;
  }
}

// Layouts that the loader would not map, or maps oddly, found by fuzzing.
TEST(ResourceRewrite, OddSectionLayouts) {
  TESSEL_REQUIRE_STUB(testing::kImage32);
  const std::string image = ReadBytes(testing::kImage32);
  const uint32_t pe = Get32(image, 0x3C);
  const uint32_t optional = pe + 24;
  const uint32_t table = optional + Get16(image, pe + 20);
  auto put32 = [](std::string& bytes, std::size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
  };

  // Code and resources at the same addresses: refused.
  std::string shared = image;
  put32(shared, table + 12, Get32(image, table + 2 * 40 + 12));
  EXPECT_THROW(PeImage(shared, "shared"), Exception);

  // No resources and sections that take no room: the new section still goes behind the headers,
  // never to address 0, where the loader would not look for it.
  std::string empty = image;
  put32(empty, optional + 96 + 2 * 8, 0);
  put32(empty, optional + 96 + 2 * 8 + 4, 0);
  for (int i = 0; i < 3; ++i) {
    for (int field : {8, 12, 16, 20}) put32(empty, table + 40 * i + field, 0);
  }
  const PeImage bare(empty, "bare");
  EXPECT_TRUE(bare.Resources().empty());
  const std::string packed = bare.WithResources(WithPackages(bare.Resources(), "s", "p"));
  EXPECT_GE(Get32(packed, optional + 96 + 2 * 8), 0x1000u);
  EXPECT_EQ(PeImage(packed, "packed").Resources().size(), 2u);
}

TEST(ResourceRewrite, DamagedHeadersAndTreesAreRefusedOrReadSafely) {
  TESSEL_REQUIRE_STUB(testing::kImage32);
  const std::string image = ReadBytes(testing::kImage32);
  const uint32_t pe = Get32(image, 0x3C);
  // Targeted damage, each of which must be refused.
  const std::pair<std::size_t, uint32_t> refused[] = {
      {0x3C, 0x7FFFFFF0},    // PE header beyond the file
      {pe, 0x00004550 ^ 1},  // signature
      {pe + 24, 0x0107},     // optional header kind
      {pe + 24 + 36, 3},     // file alignment not a power of two
  };
  for (const auto& [offset, value] : refused) {
    std::string damaged = image;
    std::memcpy(damaged.data() + offset, &value, 4);
    EXPECT_THROW(PeImage(damaged, "damaged"), Exception) << offset;
  }
  // Any single damaged byte in the headers or the resource section: a clean refusal or a tree
  // that can be written again, never a read outside the file (the sanitizer build checks).
  const PeImage good(image, "good");
  const std::size_t resourceStart = 0x800;
  for (std::size_t offset = 0; offset < image.size(); ++offset) {
    if (offset >= 0x200 && offset < resourceStart) continue;
    for (unsigned char value : {0x00, 0x80, 0xFF}) {
      std::string damaged = image;
      damaged[offset] = static_cast<char>(value);
      try {
        const PeImage parsed(damaged, "damaged");
        parsed.WithResources(parsed.Resources());
      } catch (const Exception&) {
      }
    }
  }
}

}  // namespace
}  // namespace tessel::pack
