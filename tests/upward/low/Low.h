/*
 * Declares the function that Mid, Side, Reach and High all call.
 */
#pragma once

int Low();
