#pragma once
// What the reader prints on its console. By default only real warnings: the browser engine's
// start-up report and debug lines, and the sound server's complaint where there is none, look
// like errors to a user who started it from a terminal. "--verbose" or LUMOPAGE_VERBOSE=1 shows
// everything. Runs before the application object is made (the engine reads its flags then).
namespace lumo {

// True when the arguments hold "--verbose" or LUMOPAGE_VERBOSE is "1".
bool verboseConsole(int argc, char** argv);
// Quiet unless verbose: info and debug lines off (QT_LOGGING_RULES still decides when set),
// the browser engine's own log at fatal only, known harmless complaints dropped.
void setUpConsole(bool verbose);

}  // namespace lumo
