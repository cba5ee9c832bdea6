#pragma once

// The text the host shows as the module's help: lines joined by single line
// feeds, each non-empty line ending with a space.
extern const char kLevelhawkHelpText[];
