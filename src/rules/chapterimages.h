#pragma once
// Pictures of a chapter: downloaded into book/<bookid>/<zhangjieid>/ and their tags in the
// chapter text pointed at the stored files. Texts are GBK.
#include <functional>
#include <string>
#include <string_view>

namespace lumo {

// File extension of a picture from its first two bytes (".jpg" when unknown or too short).
std::string getpt(std::string_view picture);

// Runs one write of stoimg's for its caller (the update worker's stop gate), giving the
// write's result, or refuses it (false, the write not run) when the caller's work has been
// stopped. stoimg also asks it with a write that does nothing before each download.
using PictureGate = std::function<bool(const std::function<bool()>& write)>;

// Downloads every picture that the image pattern finds (address from the image URL
// template) as book/<bookid>/<zhangjieid>/<n><ext> and replaces each match by a local tag.
// A failed download or write stops at that picture; later ones keep their web tags.
// An empty pattern or template, or one that does not compile, changes nothing. With a gate,
// every folder and file is made through it, and a refusal ends the loop as a failed write
// does.
std::string stoimg(std::string_view text, int bookid, int zhangjieid, std::string_view imagePattern,
                   std::string_view imageTemplate, const PictureGate& gate = {});

}  // namespace lumo
