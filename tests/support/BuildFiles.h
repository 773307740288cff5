// Files of the build tree that tests read. Their names are compiled into one generated unit of the test support
// (tests/CMakeLists.txt), so that the units that use them compile the same in every clone and build folder and the
// compiler cache serves a clone in another folder.
#pragma once

namespace quillo::test {

// The box font (tests/support/fonts/make_box_font.py): every glyph a box, so text measures the same everywhere.
extern const char kBoxFontFile[];

}  // namespace quillo::test
