// Services that start-up calls in their places: the scroll markers. Start-up calls each of them
// where its work belongs, also where that work does nothing yet.
#pragma once

// Makes nothing for now: the program has no scrolling capture yet, so there is no marker
// pattern to make and nothing that would read one.
void InitScrollMarkers();
