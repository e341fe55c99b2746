/*
 * Declares the function that adds up Mid, Low and kWire.
 */
#pragma once

int High();
