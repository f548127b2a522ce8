/*
 * Image holds a shared, immutable QImage in premultiplied ARGB32, and copies share that data.
 * Every way of making an Image ends in FromQImage, which gives the null image for a null QImage,
 * so impl_ is either null or holds an image. Pixel readers convert back to straight colour.
 */
#include "platform/toolbox/drawing/image.h"

#include <QPainter>

#include "platform/toolbox/drawing/image_impl.h"
#include "platform/toolbox/drawing/painter_context.h"
#include "platform/toolbox/drawing/qt_convert.h"

namespace toolbox {

Image::Image() = default;
Image::~Image() = default;
Image::Image(const Image&) = default;
Image& Image::operator=(const Image&) = default;
Image::Image(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

QImage ToQImage(const Image& image) {
  return image.impl() ? image.impl()->image : QImage();
}

Image FromQImage(QImage image) {
  if (image.isNull()) return Image();
  auto impl = std::make_shared<Image::Impl>();
  // One format for every image, so pixel reads and painting behave the same whatever the source
  // was.
  impl->image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return Image(std::move(impl));
}

std::optional<Image> Image::LoadPng(const std::string& path) {
  QImage image;
  if (!image.load(ToQString(path), "PNG")) return std::nullopt;
  return FromQImage(std::move(image));
}

Image Image::Render(int width, int height, Origin origin, const std::function<void(DrawingContext&)>& draw) {
  // A zero or negative size becomes one pixel so a bitmap always exists; the context is still
  // given the size asked for.
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    PainterContext context(painter, {0, 0, double(width), double(height)}, origin);
    draw(context);
  }
  return FromQImage(std::move(image));
}

bool Image::IsNull() const {
  return !impl_ || impl_->image.isNull();
}
int Image::width() const {
  return impl_ ? impl_->image.width() : 0;
}
int Image::height() const {
  return impl_ ? impl_->image.height() : 0;
}

std::uint32_t Image::Argb(int x, int y) const {
  if (!impl_ || !impl_->image.valid(x, y)) return 0;
  // Stored pixels are premultiplied; e.g. half-transparent red is stored as 0x80800000 and read as
  // 0x80FF0000.
  return qUnpremultiply(impl_->image.pixel(x, y));
}

Color Image::PixelAt(int x, int y) const {
  const std::uint32_t p = Argb(x, y);
  return Color::FromBytes(qRed(p), qGreen(p), qBlue(p), qAlpha(p));
}

bool Image::SavePng(const std::string& path) const {
  return impl_ && impl_->image.save(ToQString(path), "PNG");
}

Image Image::Slice(int x, int y, int width, int height) const {
  if (!impl_) return Image();
  return FromQImage(impl_->image.copy(x, y, width, height));
}

Image Image::Outlined(const Color& ring) const {
  if (!impl_) return Image();
  const QImage& source = impl_->image;
  // SourceIn gives every pixel the ring colour at the pixel's own alpha.
  QImage shape = source;
  {
    QPainter tint(&shape);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(shape.rect(), ToQColor(ring));
  }
  QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  {
    QPainter p(&out);
    // The tinted shape drawn at the eight one-pixel offsets forms the ring; the source drawn on
    // top covers it inside the shape, so only the edge shows.
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx != 0 || dy != 0) p.drawImage(dx, dy, shape);
    p.drawImage(0, 0, source);
  }
  return FromQImage(std::move(out));
}

}  // namespace toolbox
