#pragma once
// The HTML pages of the service (UTF-8 here; the server sends them as GBK): home page,
// forum, account pages, the portal with its top lists and the skin page.
#include <string>
#include <vector>

#include "server/publications.h"

namespace lumo {

namespace pages {

std::string home();
// fid and tid as given in the query; empty for the board list.
std::string forum(const std::string& mod, const std::string& fid, const std::string& tid,
                  bool& found);
std::string registerForm(const std::string& messageUtf8);
std::string registered(const std::string& nameUtf8);
// The registration page of a service whose operator adds the accounts.
std::string registrationClosed();
std::string lostPassword();

// The portal: top lists in the markup the reader cuts them from.
std::string portal(int demoPort);
// One top list; its novels are "addbook" command links. found is false for an unknown id.
std::string topList(const std::string& id, int demoPort, bool& found);

// Skins with "dskin" links (or "cantdo" when a skin's file is missing); urlOf gives the
// address of a file below files/skins/.
std::string skinPage(const std::vector<SkinEntry>& skins, const std::vector<bool>& present,
                     const std::string& skinsUrl);

}  // namespace pages

}  // namespace lumo
