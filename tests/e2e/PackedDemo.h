// Products packed into the real installer stub by tessel-pack's own code, for the scenarios that
// install what the authoring tool wrote: the demo product, or a product a scenario generates.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "InstallerFixture.h"
#include "pack/project/Project.h"

namespace tessel::e2e {

// Copies the demo product (windows/packages/demo, with the recorder as its program) into
// `folder`/product, packs it with `product`'s texts, `welcome` and the test pictures and
// licence, and returns the path of `folder`/`installerName`. The folder is emptied first.
// `adjust` may change the project, or the copied product folder (`project.product`), before it is
// packed.
std::string PackDemo(const std::filesystem::path& folder, const ProductTexts& product,
                     const std::string& welcome, const std::string& installerName,
                     const std::function<void(pack::Project&)>& adjust = {});

// The project file with which the command-line tool packs the demo as PackDemo does: `product`
// and `output` are the values of those keys as the file writes them (quoted), `moreKeys` lines of
// further keys at its end. Paths of the test pictures, licence and stub are Wine's.
std::string DemoProjectFile(const ProductTexts& product, const std::string& welcome,
                            const std::string& productValue, const std::string& outputValue,
                            const std::string& moreKeys = "");

// Packs the product that `folder`/product already holds, with `product`'s texts, `welcome`, the
// test pictures and licence and this build's stub, into `folder`/`installerName`, and returns its
// path. `adjust` may change the project before it is packed.
std::string PackProduct(const std::filesystem::path& folder, const ProductTexts& product,
                        const std::string& welcome, const std::string& installerName,
                        const std::function<void(pack::Project&)>& adjust = {});

}  // namespace tessel::e2e
