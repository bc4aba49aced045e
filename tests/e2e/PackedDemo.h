// The demo product packed into the real installer stub by tessel-pack's own code, for the
// scenarios that install what the authoring tool wrote.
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

}  // namespace tessel::e2e
