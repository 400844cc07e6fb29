// SPDX-License-Identifier: GPL-2.0-or-later
// Draws every picture of the program and writes them as PNG files (and the application icon
// also as SVG) into the folder given on the command line:
//   draw_pictures <folder>
// Each picture is a list of shapes in its own design space; the same list is rendered at the
// picture's pixel size with antialiasing and an alpha channel.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Builds small pictures from filled and outlined vector paths and writes them out as PNG, one of
// them also as SVG. Helper functions make paints and paths, and the picture functions push them as
// shapes into a list whose order is the painting order, later shapes covering earlier ones. The
// raster path turns each paint into a Qt brush and scales the design space to the pixel size,
// while the SVG path writes the same shapes as text and refuses conical paints. The entry point
// draws the whole table of outputs, counts failures and reports them in its exit code.
struct Paint {
    enum Kind { None, Solid, Linear, Radial, Conical } kind = None;
    // Read for Solid only; the gradients take their colours from stops.
    QColor color;
    QPointF a, b;      // linear: from a to b; radial and conical: centre a, focal b
    double radius = 0; // radial
    double angle = 0;  // conical, degrees
    // Each position runs from 0 at the start of the gradient to 1 at its end.
    std::vector<std::pair<double, QColor>> stops;
};

// The default value means no outline, so an empty {} in a shape's stroke place leaves it off.
// Width is in design units and scales with the picture.
struct Stroke {
    QColor color;
    double width = 0; // 0: none
    Qt::PenCapStyle cap = Qt::RoundCap;
};

// Filled in the order path, fill, stroke by the brace lists below. An empty {} as fill gives kind
// None, which suits open lines that are only stroked.
struct Shape {
    QPainterPath path;
    Paint fill;
    Stroke stroke;
};

using Picture = std::vector<Shape>;

Paint solid(const QColor& c)
{
    Paint p;
    p.kind = Paint::Solid;
    p.color = c;
    return p;
}

Paint linear(QPointF a, QPointF b, std::vector<std::pair<double, QColor>> stops)
{
    Paint p;
    p.kind = Paint::Linear;
    p.a = a;
    p.b = b;
    p.stops = std::move(stops);
    return p;
}

// The focal point is where the first stop's colour sits; away from the centre it makes the light
// seem to fall from one side.
Paint radial(QPointF centre, double radius, QPointF focal, std::vector<std::pair<double, QColor>> stops)
{
    Paint p;
    p.kind = Paint::Radial;
    p.a = centre;
    p.b = focal;
    p.radius = radius;
    p.stops = std::move(stops);
    return p;
}

Paint conical(QPointF centre, double angle, std::vector<std::pair<double, QColor>> stops)
{
    Paint p;
    p.kind = Paint::Conical;
    p.a = centre;
    p.angle = angle;
    p.stops = std::move(stops);
    return p;
}

QColor rgba(int r, int g, int b, int a = 255)
{
    return QColor(r, g, b, a);
}

QPainterPath circle(QPointF c, double r)
{
    QPainterPath p;
    p.addEllipse(c, r, r);
    return p;
}

// Two concentric circles in one path. The odd-even rule is what makes the hole: a point inside
// both circles is crossed twice and stays unfilled, whereas the winding rule would fill it, both
// circles running the same way round.
QPainterPath ring(QPointF c, double outer, double inner)
{
    QPainterPath p;
    p.setFillRule(Qt::OddEvenFill);
    p.addEllipse(c, outer, outer);
    p.addEllipse(c, inner, inner);
    return p;
}

QPainterPath line(QPointF a, QPointF b)
{
    QPainterPath p(a);
    p.lineTo(b);
    return p;
}

QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath p;
    bool first = true;
    // The first point starts the subpath and the others extend it; closing then adds the edge back
    // to the first, so callers don't repeat it.
    for (const QPointF& pt : points) {
        if (first)
            p.moveTo(pt);
        else
            p.lineTo(pt);
        first = false;
    }
    p.closeSubpath();
    return p;
}

QPainterPath roundedRect(const QRectF& r, double radius)
{
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

// The flame, in a unit box with its base at the bottom centre; mapped into `box`.
QPainterPath flame(const QRectF& box, bool inner)
{
    // Maps unit coordinates into the box, with y growing downwards. In the box (26, 14, 22, 34)
    // the outer tip at (0.36, 0.02) lands at (33.92, 14.68).
    auto at = [&box](double x, double y) {
        return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
    };
    QPainterPath p(at(0.50, 1.00));
    // Both outlines start and end at the bottom centre (0.50, 1.00), so the inner flame stands on
    // the same base as the outer one. Its tip is at 0.40 of the height, against 0.02 for the
    // outer.
    if (!inner) {
        p.cubicTo(at(0.16, 1.00), at(0.00, 0.78), at(0.10, 0.55));
        p.cubicTo(at(0.17, 0.39), at(0.33, 0.30), at(0.36, 0.02));
        p.cubicTo(at(0.56, 0.18), at(0.64, 0.33), at(0.60, 0.47));
        p.cubicTo(at(0.70, 0.42), at(0.74, 0.33), at(0.72, 0.22));
        p.cubicTo(at(0.92, 0.42), at(1.00, 0.66), at(0.90, 0.82));
        p.cubicTo(at(0.82, 0.95), at(0.68, 1.00), at(0.50, 1.00));
    } else {
        p.cubicTo(at(0.31, 1.00), at(0.24, 0.86), at(0.29, 0.73));
        p.cubicTo(at(0.34, 0.61), at(0.44, 0.55), at(0.46, 0.40));
        p.cubicTo(at(0.58, 0.51), at(0.72, 0.62), at(0.70, 0.78));
        p.cubicTo(at(0.68, 0.92), at(0.60, 1.00), at(0.50, 1.00));
    }
    p.closeSubpath();
    return p;
}

// The outer flame goes in first and the inner, without an outline, on top of it. Both gradients
// run over the full height of the box, not of each path, so the inner flame holds its first colour
// down to 0.3 of the box.
void addFlame(Picture& pic, const QRectF& box, double outline)
{
    pic.push_back(
        {flame(box, false),
         linear(box.topLeft(), box.bottomLeft(),
                {{0.0, rgba(0xd8, 0x30, 0x0b)}, {0.55, rgba(0xf7, 0x71, 0x1a)}, {1.0, rgba(0xff, 0xc2, 0x3a)}}),
         {rgba(0x9c, 0x21, 0x08), outline}});
    pic.push_back(
        {flame(box, true),
         linear(box.topLeft(), box.bottomLeft(), {{0.3, rgba(0xff, 0xf6, 0xb0)}, {1.0, rgba(0xff, 0xc5, 0x3a)}}),
         {}});
}

// A recordable disc seen from above, with a see-through centre hole. `rainbow` draws the
// sheen of a written surface, otherwise a plain silver one.
void addDisc(Picture& pic, QPointF c, double r, double outline, bool rainbow, bool conicalSheen)
{
    std::vector<std::pair<double, QColor>> stops;
    if (rainbow)
        stops = {{0.00, rgba(0xd0, 0xd5, 0xdf)}, {0.18, rgba(0xf7, 0xf9, 0xfd)}, {0.33, rgba(0xb5, 0xd3, 0xf3)},
                 {0.48, rgba(0xec, 0xc6, 0xf0)}, {0.60, rgba(0xf8, 0xf0, 0xc0)}, {0.76, rgba(0xc9, 0xe9, 0xda)},
                 {1.00, rgba(0xc0, 0xc6, 0xd2)}};
    else
        stops = {{0.0, rgba(0x9e, 0xa6, 0xb5)}, {0.5, rgba(0xe2, 0xe6, 0xee)}, {1.0, rgba(0xa9, 0xb5, 0xca)}};
    // A conical gradient comes back to where it began, so its last colour must equal its first or
    // a seam shows. This stop comes after the one already at 1.0, and setting a colour at the same
    // position again replaces the earlier one.
    if (conicalSheen && !stops.empty())
        stops.push_back({1.0, stops.front().second});
    // The linear form runs along the diagonal, from the top left to the bottom right corner of the
    // square around the disc.
    const Paint surface = conicalSheen ? conical(c, 35, stops) : linear(c - QPointF(r, r), c + QPointF(r, r), stops);
    // Both rings share this radius, so the pale hub leaves the centre see-through as well. For the
    // burn picture's radius of 19 the hole is 3.61 and the hub reaches 7.6.
    const double hole = r * 0.19;
    pic.push_back({ring(c, r, hole), surface, {rgba(0x5d, 0x65, 0x77), outline}});
    pic.push_back({ring(c, r * 0.40, hole), solid(rgba(255, 255, 255, 110)), {rgba(0x8a, 0x92, 0xa3), outline * 0.7}});
}

// ---- the pictures ----

Picture burnPicture()
{
    Picture pic;
    addDisc(pic, {21, 22}, 19, 1.0, true, true);
    addFlame(pic, QRectF(26, 14, 22, 34), 1.0);
    return pic;
}

// Three discs from back to front, with only the front one showing the written sheen. None may use
// the conical sheen, because this picture is also written as SVG.
Picture applicationIcon()
{
    Picture pic;
    addDisc(pic, {100, 96}, 78, 3, false, false);
    addDisc(pic, {116, 114}, 78, 3, false, false);
    addDisc(pic, {132, 134}, 84, 3, true, false);
    addFlame(pic, QRectF(150, 92, 96, 158), 3);
    return pic;
}

Picture hourglass()
{
    const QColor sand = rgba(0xe9, 0xa4, 0x3a);
    // The end points here are placeholders: each plate takes a copy and moves the gradient to its
    // own height, since gradient points are in picture coordinates and not relative to the shape.
    const Paint wood = linear({0, 0}, {0, 2.4}, {{0.0, rgba(0xa8, 0x6c, 0x2c)}, {1.0, rgba(0x6b, 0x3e, 0x12)}});
    Picture pic;
    QPainterPath glass(QPointF(5.5, 4.2));
    glass.lineTo(14.5, 4.2);
    glass.cubicTo(14.5, 7.5, 11.0, 8.8, 10.8, 10.0);
    glass.cubicTo(11.0, 11.2, 14.5, 12.5, 14.5, 15.8);
    glass.lineTo(5.5, 15.8);
    glass.cubicTo(5.5, 12.5, 9.0, 11.2, 9.2, 10.0);
    glass.cubicTo(9.0, 8.8, 5.5, 7.5, 5.5, 4.2);
    glass.closeSubpath();
    pic.push_back({glass, solid(rgba(0xe8, 0xf2, 0xfc, 220)), {rgba(0x5a, 0x6b, 0x80), 0.8}});
    QPainterPath top(QPointF(7.0, 6.2));
    top.lineTo(13.0, 6.2);
    top.cubicTo(12.6, 7.4, 10.8, 8.4, 10.0, 9.0);
    top.cubicTo(9.2, 8.4, 7.4, 7.4, 7.0, 6.2);
    top.closeSubpath();
    pic.push_back({top, solid(sand), {}});
    QPainterPath bottom(QPointF(6.2, 15.8));
    bottom.cubicTo(6.6, 13.6, 8.6, 12.9, 10.0, 12.6);
    bottom.cubicTo(11.4, 12.9, 13.4, 13.6, 13.8, 15.8);
    bottom.closeSubpath();
    pic.push_back({bottom, solid(sand), {}});
    // The falling sand runs from the tip of the upper heap at 9.0 to 12.8, a little below the top
    // of the lower heap at 12.6, so the two join without a gap.
    pic.push_back({line({10.0, 9.0}, {10.0, 12.8}), {}, {sand, 0.7}});
    Paint topWood = wood;
    topWood.a = {0, 1.5};
    topWood.b = {0, 4.5};
    // The plates come last to cover the ends of the glass: this one reaches down to 4.4 and the
    // glass starts at 4.2, while the lower plate starts at 15.6 and the glass ends at 15.8.
    pic.push_back({roundedRect(QRectF(3.5, 1.5, 13, 2.9), 0.9), topWood, {rgba(0x4a, 0x2a, 0x0c), 0.6}});
    Paint bottomWood = wood;
    bottomWood.a = {0, 15.6};
    bottomWood.b = {0, 18.5};
    pic.push_back({roundedRect(QRectF(3.5, 15.6, 13, 2.9), 0.9), bottomWood, {rgba(0x4a, 0x2a, 0x0c), 0.6}});
    return pic;
}

Picture warningTriangle()
{
    Picture pic;
    Shape triangle{polygon({{10.0, 2.2}, {18.4, 17.0}, {1.6, 17.0}}),
                   linear({0, 2}, {0, 17}, {{0.0, rgba(0xff, 0xe8, 0x66)}, {1.0, rgba(0xf2, 0xb2, 0x00)}}),
                   {rgba(0x9a, 0x70, 0x00), 1.3}};
    pic.push_back(triangle);
    pic.push_back({roundedRect(QRectF(9.05, 6.6, 1.9, 5.9), 0.9), solid(rgba(0x22, 0x22, 0x22)), {}});
    pic.push_back({circle({10.0, 14.6}, 1.1), solid(rgba(0x22, 0x22, 0x22)), {}});
    return pic;
}

Picture recordingLight()
{
    Picture pic;
    // The gradient's radius of 8.5 is larger than the circle's 7.2, and its focal point lies up
    // and to the left of the centre, where the shine is added too.
    pic.push_back(
        {circle({10, 10}, 7.2),
         radial({10, 10}, 8.5, {8, 7.5},
                {{0.0, rgba(0xff, 0x8a, 0x80)}, {0.45, rgba(0xe0, 0x26, 0x1b)}, {1.0, rgba(0x8f, 0x0d, 0x06)}}),
         {rgba(0x70, 0x0a, 0x04), 0.8}});
    QPainterPath shine;
    shine.addEllipse(QPointF(8.2, 7.0), 2.7, 1.8);
    pic.push_back({shine, solid(rgba(255, 255, 255, 150)), {}});
    return pic;
}

Picture greenTick()
{
    QPainterPath tick(QPointF(3.4, 10.4));
    tick.lineTo(7.9, 14.9);
    tick.lineTo(16.6, 4.9);
    Picture pic;
    // The same open path is stroked twice, dark and wide, then green and narrower, which leaves a
    // dark border of (4.4 - 2.8) / 2 = 0.8 on each side.
    pic.push_back({tick, {}, {rgba(0x1b, 0x64, 0x23), 4.4}});
    pic.push_back({tick, {}, {rgba(0x3c, 0xb5, 0x48), 2.8}});
    return pic;
}

Picture noEntry()
{
    const QColor red = rgba(0xd8, 0x1e, 0x1e);
    Picture pic;
    pic.push_back({circle({10, 10}, 7.4), solid(rgba(255, 255, 255, 235)), {red, 2.4}});
    // The bar's ends lie about 7.07 from the centre, within the ring's band of 6.2 to 8.6. Flat
    // caps in the same red therefore vanish into the ring and don't stick out of it.
    pic.push_back({line({5.0, 5.0}, {15.0, 15.0}), {}, {red, 2.4, Qt::FlatCap}});
    return pic;
}

Picture discAndMagnifier()
{
    Picture pic;
    addDisc(pic, {13, 13}, 11.5, 0.9, true, true);
    // The lens is partly transparent, so the disc drawn before it shows through.
    pic.push_back({circle({21, 21}, 6.0), solid(rgba(0xcf, 0xe6, 0xfb, 120)), {rgba(0x3b, 0x46, 0x56), 2.0}});
    // The handle starts about 6.2 from the lens centre, inside the rim's band of 5 to 7, so it
    // joins the rim without reaching into the glass.
    pic.push_back({line({25.4, 25.4}, {29.6, 29.6}), {}, {rgba(0x3b, 0x46, 0x56), 3.2}});
    return pic;
}

// Draws the drive's case from y = 3 down to `bottom`, with its green lamp at a fixed place. A
// caller puts what belongs below the case after that edge: 11 for the open tray, 14 for the closed
// one.
void addDriveBody(Picture& pic, double bottom)
{
    pic.push_back({roundedRect(QRectF(2, 3, 28, bottom - 3), 1.5),
                   linear({0, 3}, {0, bottom}, {{0.0, rgba(0xf1, 0xf3, 0xf6)}, {1.0, rgba(0xb4, 0xbb, 0xc7)}}),
                   {rgba(0x5d, 0x65, 0x77), 1.0}});
    pic.push_back({roundedRect(QRectF(22.5, 5, 4, 1.6), 0.6), solid(rgba(0x3c, 0xb5, 0x48)), {}});
}

Picture trayOut()
{
    const QColor blue = rgba(0x2f, 0x6f, 0xd0);
    Picture pic;
    addDriveBody(pic, 11);
    // The tray's upper edge lies on the case's lower edge at y = 11, and it widens downwards to
    // look as if it came towards the viewer.
    pic.push_back({polygon({{4, 11}, {28, 11}, {30.5, 17}, {1.5, 17}}),
                   linear({0, 11}, {0, 17}, {{0.0, rgba(0x4a, 0x50, 0x5c)}, {1.0, rgba(0x2c, 0x30, 0x38)}}),
                   {rgba(0x20, 0x24, 0x2a), 0.8}});
    QPainterPath disc;
    disc.addEllipse(QPointF(16, 14), 9, 2.2);
    // Only the x values of this gradient differ, so the sheen runs from the left to the right edge
    // of the flattened disc, 16 - 9 = 7 to 16 + 9 = 25.
    pic.push_back(
        {disc,
         linear({7, 0}, {25, 0},
                {{0.0, rgba(0xd5, 0xdb, 0xe6)}, {0.5, rgba(0xf6, 0xf0, 0xd0)}, {1.0, rgba(0xbd, 0xd6, 0xf0)}}),
         {}});
    pic.push_back({polygon({{16, 19.0}, {22.5, 25.0}, {9.5, 25.0}}), solid(blue), {}});
    pic.push_back({roundedRect(QRectF(9.5, 26.5, 13, 2.8), 0.6), solid(blue), {}});
    return pic;
}

Picture trayIn()
{
    const QColor green = rgba(0x2e, 0x9e, 0x3a);
    Picture pic;
    addDriveBody(pic, 14);
    pic.push_back({line({5, 10.5}, {19, 10.5}), {}, {rgba(0x5d, 0x65, 0x77), 1.0, Qt::FlatCap}});
    // An upward arrow given point by point from its tip; the tip at 15.5 stays clear of the case
    // ending at 14.
    pic.push_back({polygon({{16, 15.5}, {23.5, 22.5}, {19, 22.5}, {19, 30}, {13, 30}, {13, 22.5}, {8.5, 22.5}}),
                   linear({0, 15}, {0, 30}, {{0.0, rgba(0x4c, 0xc2, 0x58)}, {1.0, green}}),
                   {rgba(0x1b, 0x64, 0x23), 0.9}});
    return pic;
}

// ---- variants of the burn picture ----

Picture recoloured(Picture pic, const std::function<QColor(const QColor&)>& change)
{
    // The picture came by value, so the caller's own is untouched and one burn picture can serve
    // several variants. Fill, gradient stops and outline are all changed, to keep their contrast
    // alike.
    for (Shape& s : pic) {
        s.fill.color = change(s.fill.color);
        for (auto& stop : s.fill.stops)
            stop.second = change(stop.second);
        s.stroke.color = change(s.stroke.color);
    }
    return pic;
}

Picture shifted(Picture pic, QPointF by)
{
    // The gradient points must move with the path, or the colours would slide across the shape.
    // Radius and angle don't depend on the position and stay.
    for (Shape& s : pic) {
        s.path.translate(by);
        s.fill.a += by;
        s.fill.b += by;
    }
    return pic;
}

// ---- output ----

QBrush brushFor(const Paint& paint)
{
    auto withStops = [&paint](QGradient& g) {
        for (const auto& [pos, colour] : paint.stops)
            g.setColorAt(pos, colour);
        // The brush keeps its own copy of the gradient, so the local gradient objects below may go
        // out of scope.
        return QBrush(g);
    };
    switch (paint.kind) {
    case Paint::None: return Qt::NoBrush;
    case Paint::Solid: return paint.color;
    case Paint::Linear: {
        QLinearGradient g(paint.a, paint.b);
        return withStops(g);
    }
    case Paint::Radial: {
        QRadialGradient g(paint.a, paint.radius, paint.b);
        return withStops(g);
    }
    case Paint::Conical: {
        QConicalGradient g(paint.a, paint.angle);
        return withStops(g);
    }
    }
    return Qt::NoBrush;
}

// Gives a square image of `pixels` on each side; the design space is taken as square too. Design
// 256 at 128 pixels gives a scale of 0.5, so an outline of 3 units becomes 1.5 pixels wide.
QImage render(const Picture& pic, double designSize, int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it has to be cleared before anything is blended onto
    // it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pixels / designSize, pixels / designSize);
    for (const Shape& s : pic) {
        p.setBrush(brushFor(s.fill));
        // A QPen of width 0 would still draw a one-pixel line, so no outline needs NoPen.
        if (s.stroke.width > 0)
            p.setPen(QPen(s.stroke.color, s.stroke.width, Qt::SolidLine, s.stroke.cap, Qt::RoundJoin));
        else
            p.setPen(Qt::NoPen);
        p.drawPath(s.path);
    }
    // Painting is finished before the image is read. The premultiplied format is the one suited to
    // blending; the result is turned into plain ARGB.
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QString svgNumber(double v)
{
    // QString::number uses a decimal point whatever the locale, as SVG requires. Two decimals turn
    // an alpha of 110 out of 255 into 0.43.
    return QString::number(v, 'f', 2);
}

QString svgPathData(const QPainterPath& path)
{
    // A subpath that ends where it started was closed (QPainterPath closes by returning to
    // the start); SVG needs a Z for that, or its stroke leaves a gap.
    QString d;
    QPointF start;
    QPointF last;
    // Runs before each new subpath and once after the last. At the very first move `d` is still
    // empty, so no stray Z is written; an open line, ending away from its start, gets none either.
    auto endSubpath = [&] {
        if (!d.isEmpty() && last == start)
            d += QLatin1String("Z ");
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QString xy = svgNumber(e.x) + QLatin1Char(' ') + svgNumber(e.y);
        if (e.isMoveTo()) {
            endSubpath();
            d += QLatin1String("M") + xy + QLatin1Char(' ');
            start = e;
        } else if (e.isLineTo()) {
            d += QLatin1String("L") + xy + QLatin1Char(' ');
        } else if (e.isCurveTo()) {
            // Qt stores a cubic curve as three elements: this one with the first control point,
            // then two data elements with the second control point and the end point. Together
            // they give text such as "C1.00 2.00 3.00 4.00 5.00 6.00 ".
            d += QLatin1String("C") + xy;
        } else {
            d += QLatin1Char(' ') + xy;
            // The separating space follows only the last data element of a curve. The test for the
            // end of the path comes first, so elementAt is not asked for an element past it.
            if (i + 1 == path.elementCount() || path.elementAt(i + 1).type != QPainterPath::CurveToDataElement)
                d += QLatin1Char(' ');
        }
        last = e;
    }
    endSubpath();
    return d.trimmed();
}

QString svgColour(const QColor& c)
{
    // The alpha is not part of this #rrggbb text; fills and gradient stops write it as a separate
    // opacity attribute.
    return c.name(QColor::HexRgb);
}

// Writes the picture as SVG; conical sheens have no SVG form and must not be used here.
bool writeSvg(const Picture& pic, double designSize, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    const QString size = svgNumber(designSize);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << size << "\" height=\"" << size << "\" viewBox=\"0 0 "
        << size << ' ' << size << "\">\n<defs>\n";
    // Gradients must be defined under an id before shapes can refer to them. The id is the shape's
    // index in the picture, so the gradient of shape 3 is "g3", and the loop below has to count
    // the same way. Solid and empty fills simply leave gaps in the numbering.
    for (std::size_t i = 0; i < pic.size(); ++i) {
        const Paint& f = pic[i].fill;
        if (f.kind != Paint::Linear && f.kind != Paint::Radial)
            continue;
        if (f.kind == Paint::Linear)
            out << "<linearGradient id=\"g" << i << "\" gradientUnits=\"userSpaceOnUse\" x1=\"" << svgNumber(f.a.x())
                << "\" y1=\"" << svgNumber(f.a.y()) << "\" x2=\"" << svgNumber(f.b.x()) << "\" y2=\""
                << svgNumber(f.b.y()) << "\">\n";
        else
            out << "<radialGradient id=\"g" << i << "\" gradientUnits=\"userSpaceOnUse\" cx=\"" << svgNumber(f.a.x())
                << "\" cy=\"" << svgNumber(f.a.y()) << "\" r=\"" << svgNumber(f.radius) << "\" fx=\""
                << svgNumber(f.b.x()) << "\" fy=\"" << svgNumber(f.b.y()) << "\">\n";
        for (const auto& [pos, colour] : f.stops)
            out << "  <stop offset=\"" << svgNumber(pos) << "\" stop-color=\"" << svgColour(colour)
                << "\" stop-opacity=\"" << svgNumber(colour.alphaF()) << "\"/>\n";
        out << (f.kind == Paint::Linear ? "</linearGradient>\n" : "</radialGradient>\n");
    }
    out << "</defs>\n";
    for (std::size_t i = 0; i < pic.size(); ++i) {
        const Shape& s = pic[i];
        if (s.fill.kind == Paint::Conical)
            return false;
        // The fill rule is written out because SVG's default is nonzero, which would close the
        // centre holes of the discs.
        out << "<path d=\"" << svgPathData(s.path) << "\" fill-rule=\""
            << (s.path.fillRule() == Qt::OddEvenFill ? "evenodd" : "nonzero") << "\" ";
        if (s.fill.kind == Paint::None)
            out << "fill=\"none\" ";
        else if (s.fill.kind == Paint::Solid)
            out << "fill=\"" << svgColour(s.fill.color) << "\" fill-opacity=\"" << svgNumber(s.fill.color.alphaF())
                << "\" ";
        else
            out << "fill=\"url(#g" << i << ")\" ";
        if (s.stroke.width > 0)
            out << "stroke=\"" << svgColour(s.stroke.color) << "\" stroke-width=\"" << svgNumber(s.stroke.width)
                << "\" stroke-linejoin=\"round\" stroke-linecap=\"" << (s.stroke.cap == Qt::FlatCap ? "butt" : "round")
                << "\"";
        out << "/>\n";
    }
    out << "</svg>\n";
    // The stream's status tells whether a write failed on the way.
    return out.status() == QTextStream::Ok;
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to be set before the application object exists, since that is when Qt chooses its
    // platform plugin; with offscreen the tool needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application object is made, because Qt takes the options it knows out of
    // argc and argv. Wrong usage exits with 2, any failure to create or write with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_pictures <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "draw_pictures: cannot create %s\n", argv[1]);
        return 1;
    }

    const Picture burn = burnPicture();
    const Picture icon = applicationIcon();
    struct Output {
        const char* name;
        Picture picture;
        double design;
        int pixels;
    };
    // Each entry gives a file name, a picture, the side of its design space and the side in
    // pixels. The design size must match the space the picture was drawn in, or it comes out
    // cropped or too small. The pressed variant is darker and moved by one unit, which is one
    // pixel at 50 to 50.
    const std::vector<Output> outputs = {
        {"burn.png", burn, 50, 50},
        {"burn_hot.png", recoloured(burn, [](const QColor& c) { return c.lighter(118); }), 50, 50},
        {"burn_pressed.png", shifted(recoloured(burn, [](const QColor& c) { return c.darker(125); }), {1, 1}), 50, 50},
        {"status0.png", hourglass(), 20, 20},
        {"status1.png", warningTriangle(), 20, 20},
        {"status2.png", recordingLight(), 20, 20},
        {"status3.png", greenTick(), 20, 20},
        {"status4.png", noEntry(), 20, 20},
        {"scan.png", discAndMagnifier(), 32, 32},
        {"eject.png", trayOut(), 32, 32},
        {"load.png", trayIn(), 32, 32},
        {"about.png", icon, 256, 128},
        {"quorvel.png", icon, 256, 256},
    };
    int failures = 0;
    for (const Output& o : outputs) {
        const QString file = out.filePath(QLatin1String(o.name));
        // A failed file is reported and counted, and the remaining ones are still written.
        if (!render(o.picture, o.design, o.pixels).save(file, "PNG")) {
            std::fprintf(stderr, "draw_pictures: cannot write %s\n", qPrintable(file));
            ++failures;
        }
    }
    if (!writeSvg(icon, 256, out.filePath(QStringLiteral("quorvel.svg")))) {
        std::fprintf(stderr, "draw_pictures: cannot write quorvel.svg\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
