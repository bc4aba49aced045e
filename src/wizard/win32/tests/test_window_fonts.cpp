// The window's bold text is drawn bold: at each height the window uses, a bold line of text
// covers clearly more pixels than the same line at the regular weight.
#include <gtest/gtest.h>

#include <string>

#include "wizard/win32/WindowFonts.h"

namespace tessel::win32 {
namespace {

std::string FaceOf(HFONT font) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(screen, font);
  char face[LF_FACESIZE] = {};
  GetTextFaceA(screen, LF_FACESIZE, face);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  return face;
}

TEST(WindowFonts, BoldTextIsDrawnBold) {
  WindowFonts fonts;
  fonts.SetDpi(96);
  const std::string text = "Tessel Demo & Friends";
  for (int height : {11, 19}) {
    const int regular = InkedPixels(fonts.Font(height, false), text);
    const int bold = InkedPixels(fonts.Font(height, true), text);
    ASSERT_GT(regular, 0) << height << " px";
    EXPECT_GT(bold, regular + regular / 8)
        << height << " px: bold " << bold << " (" << FaceOf(fonts.Font(height, true))
        << "), regular " << regular << " (" << FaceOf(fonts.Font(height, false)) << ")";
  }
}

}  // namespace
}  // namespace tessel::win32
