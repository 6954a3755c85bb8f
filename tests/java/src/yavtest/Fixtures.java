package yavtest;

import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.file.Files;
import java.nio.file.Path;

/** Test images made while the tests run, with the standard tools. */
public final class Fixtures {
  private Fixtures() {}

  /** A w x h PPM with smooth colours and some detail. */
  public static Path ppm(Path dir, String name, int w, int h) throws Exception {
    byte[] header = ("P6\n" + w + " " + h + "\n255\n").getBytes("US-ASCII");
    byte[] out = new byte[header.length + w * h * 3];
    System.arraycopy(header, 0, out, 0, header.length);
    int i = header.length;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        out[i++] = (byte) (x * 255 / Math.max(1, w - 1));
        out[i++] = (byte) (y * 255 / Math.max(1, h - 1));
        out[i++] = (byte) (((x / 8 + y / 8) & 1) * 160 + 40);
      }
    Path file = dir.resolve(name + ".ppm");
    Files.write(file, out);
    return file;
  }

  /** A baseline (or progressive) 4:2:0 JPEG made by cjpeg. */
  public static Path jpeg(Path dir, String name, int w, int h, boolean progressive)
      throws Exception {
    Path src = ppm(dir, name, w, h);
    Path out = dir.resolve(name + ".jpg");
    String[] argv = progressive
        ? new String[] {"cjpeg", "-quality", "90", "-progressive", "-outfile", out.toString(),
            src.toString()}
        : new String[] {"cjpeg", "-quality", "90", "-outfile", out.toString(), src.toString()};
    assumeTrue(NativeTestBase.run(argv) != null, "cjpeg is needed");
    return out;
  }

  /** The picture in another format made by ImageMagick: ("BMP3", "bmp"), ("PNG", "png"). */
  public static Path converted(Path dir, String name, int w, int h, String format, String ext)
      throws Exception {
    Path src = ppm(dir, name, w, h);
    Path out = dir.resolve(name + "." + ext);
    assumeTrue(NativeTestBase.run("/usr/bin/convert", src.toString(), format + ":" + out) != null,
        "ImageMagick is needed");
    return out;
  }
}
