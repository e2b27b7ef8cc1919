#pragma once

#include <QPainter>
#include <QRectF>
#include <QSizeF>

// Where a piece of fixed size sits inside the rectangle a view hands it, and how it turns.
namespace orva::piece_frame {

// A frame of `size` centred in `rect`.
QRectF centred(const QRectF& rect, const QSizeF& size);
inline QRectF centred(const QRectF& rect, double side) { return centred(rect, QSizeF(side, side)); }

// Turns what the painter draws next by `degrees` about the frame's centre, clockwise on screen
// for positive angles (y grows downwards).
void rotateAboutCentre(QPainter& painter, const QRectF& frame, double degrees);

}  // namespace orva::piece_frame
