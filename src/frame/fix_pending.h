// Steps of the run whose work belongs to modules that are not joined yet. Each returns
// at once (or reports success); joining a module replaces the one call in fix_main.cc
// with the module's own function and removes the placeholder here.
#pragma once

// ---- Start-up ----

// ---- The command ----
