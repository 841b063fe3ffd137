#pragma once
#include "DemoOptions.hpp"

namespace pagepop::demo {

// PagePop on a generated camera sequence: the start page, then the colouring scene built
// from the bundled data, a child's coloured page that comes into view partly, then wholly
// and upright (captured), then stays (green frame, then the model in the child's colours),
// and Save is pressed (DemoSave). Writes to `out`: ar_view.mp4, key frames as PNG,
// capture.png, oracle_capture.png, ground_truth.png, coloured_page.png,
// saved_colouring.jpg, the app's data folder data/ and summary.json (also printed). 0 when
// the page was captured and saved, 1 when not or when something failed (the reason is
// printed).
int runColouringDemo(const DemoOptions& options);

}  // namespace pagepop::demo
