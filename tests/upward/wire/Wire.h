/*
 * Holds a constant that needs no source file, as constexpr gives each including file its own copy.
 */
#pragma once

constexpr int kWire = 2;
