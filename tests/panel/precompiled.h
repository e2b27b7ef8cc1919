// The suite's heavy headers with Qt's widget and test headers, compiled once for every test
// program of the panel.
#pragma once

#include "support/precompiled.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QColor>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
