/*
 * Supplies the coordinates of the panel's small marks as builder functions that run each time a
 * path is asked for.
 */
#include "panel/kit/pen_stroke.h"

namespace orva {
namespace {

constexpr double kViewBox = 16;

}  // namespace

// The lambdas must stay without captures, since a shape stores its builder as a plain function
// pointer.
const ViewBoxShape PenStroke::check{kViewBox, [](QPainterPath& path) {
                                      path.moveTo(2.6, 8.6);
                                      path.lineTo(6.2, 12.4);
                                      path.lineTo(13.6, 3.4);
                                    }};

const ViewBoxShape PenStroke::tick{kViewBox, [](QPainterPath& path) {
                                     path.moveTo(3.4, 8.2);
                                     path.lineTo(6.8, 12);
                                     path.lineTo(15.2, 1);
                                   }};

// The only closed outline here, which lets it be filled as well as stroked.
const ViewBoxShape PenStroke::triangle{kViewBox, [](QPainterPath& path) {
                                         path.moveTo(8.3, 1.1);
                                         path.lineTo(15.2, 14.1);
                                         path.lineTo(1, 13.6);
                                         path.closeSubpath();
                                       }};

const ViewBoxShape PenStroke::exclamation{kViewBox, [](QPainterPath& path) {
                                            path.moveTo(8.1, 5.7);
                                            path.lineTo(8.1, 9.4);
                                            // A second moveTo lifts the pen between bar and dot.
                                            // With the badge's 1.7 pen at size 16, round caps end
                                            // the bar at 10.25 and start the dot at 10.75, leaving
                                            // a gap of 0.5.
                                            path.moveTo(8.1, 11.6);
                                            path.lineTo(8.1, 11.7);
                                          }};

}  // namespace orva
