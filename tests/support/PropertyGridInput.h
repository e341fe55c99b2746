// A user's mouse on a property grid, sent as the toolkit's own events to the widget behind the
// grid, and the points of a row that a user aims at.
#pragma once

#include "platform/framework/PropertyGrid.h"

#include <QEvent>

// A left-button press or release at a point of the grid's client area.
void SendGridMouse(CMFCPropertyGridCtrl& grid, QEvent::Type type, CPoint at);
// A press and its release at the point.
void ClickGrid(CMFCPropertyGridCtrl& grid, CPoint at);
// The middle of a row's value, clear of its button.
CPoint GridValuePoint(CMFCPropertyGridCtrl& grid, CMFCPropertyGridProperty* property);
