#pragma once
// The readable source of the demo sites' rule file, built into the program.
namespace lumo {
const char* demoRuleSource();
}
