/*
 * Declares the sum of Low and kWire that High builds on.
 */
#pragma once

int Mid();
