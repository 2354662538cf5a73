#pragma once
// Small pictures made in code for the demo sites.
#include <cstdint>
#include <string>

namespace lumo {

// A PNG (RGB, stored deflate blocks) of a disc of one colour on another.
std::string makeDemoPng(int width, int height, uint32_t background, uint32_t disc);
// A GIF89a of a disc of one colour on another (two-colour palette).
std::string makeDemoGif(int width, int height, uint32_t background, uint32_t disc);

}  // namespace lumo
