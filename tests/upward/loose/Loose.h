#pragma once

// Refused: no target compiles this folder or lists the header.
constexpr int kLoose = 3;
