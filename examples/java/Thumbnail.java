import android.graphics.Bitmap;
import com.velmarin.vlb.VelmBitmapFactory;
import com.velmarin.vlb.VelmImageUtils;
import com.velmarin.yav.YAVCoder;
import java.io.File;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

/**
 * Makes a thumbnail of a JPEG or BMP file through the natives: decodes it reduced into a
 * bitmap, resizes its pixels and encodes the result as a JPEG file.
 * usage: java Thumbnail IMAGE OUTPUT.jpg
 */
public final class Thumbnail {
  private static final int SIDE = 160;
  private static final int QUALITY = 90;

  private Thumbnail() {}

  public static void main(String[] args) {
    if (args.length != 2) {
      fail("usage: java Thumbnail IMAGE OUTPUT.jpg", 2);
    }
    System.loadLibrary("YAVCoder");
    final String input = args[0];
    if (!new File(input).isFile()) {
      fail(input + ": no such file", 1);
    }

    // size[0], size[1]: width and height at 1/sampleSize; size[2]: 1 JPEG, 2 BMP, 0 another.
    final int[] size = new int[3];
    if (YAVCoder.ParseImageFromFile(input, size, 1) != 1 || size[2] == 0) {
      fail(input + ": not a JPEG or BMP file that the library reads", 1);
    }
    final int fullWidth = size[0];
    final int fullHeight = size[1];
    // The decoder reduces by 2, 4 or 8 on the way; take the largest that still covers SIDE.
    int sampleSize = 1;
    while (sampleSize < 8 && Math.max(fullWidth, fullHeight) / (2 * sampleSize) >= SIDE) {
      sampleSize *= 2;
    }
    if (YAVCoder.ParseImageFromFile(input, size, sampleSize) != 1) {
      fail(input + ": cannot be read", 1);
    }
    final int width = size[0];
    final int height = size[1];
    final Bitmap picture = Bitmap.createBitmap(width, height, Bitmap.Config.ARGB_8888);
    if (YAVCoder.DecodeJPEGFromFile(input, picture, 0, true, sampleSize) != 1) {
      fail(input + ": the library refused to decode it", 1);
    }

    // The bitmap's RGBA pixels, rows packed, into an array for the resizer.
    final ByteBuffer direct = ByteBuffer.allocateDirect(width * height * 4);
    if (YAVCoder.MakeBufferFromBitmap(picture, direct) != 1) {
      fail("the bitmap's pixels could not be read", 1);
    }
    final byte[] pixels = new byte[width * height * 4];
    direct.get(pixels);
    picture.recycle();

    // The thumbnail keeps the aspect ratio within SIDE x SIDE; info arrays hold the width at
    // index 2 and the height at index 3.
    final int thumbWidth =
        fullWidth >= fullHeight ? SIDE : Math.max(1, (int) ((long) fullWidth * SIDE / fullHeight));
    final int thumbHeight =
        fullWidth >= fullHeight ? Math.max(1, (int) ((long) fullHeight * SIDE / fullWidth)) : SIDE;
    final byte[] thumb = new byte[thumbWidth * thumbHeight * 4];
    if (VelmImageUtils.VlResizeImage(
            pixels, thumb, new int[] {0, 0, width, height}, new int[] {0, 0, thumbWidth, thumbHeight})
        != 1) {
      fail("the picture could not be resized", 1);
    }
    final Bitmap thumbnail = Bitmap.createBitmap(thumbWidth, thumbHeight, Bitmap.Config.ARGB_8888);
    thumbnail.copyPixelsFromBuffer(ByteBuffer.wrap(thumb));

    // A JPEG of a picture this small is far shorter than its pixels.
    final byte[] stream = new byte[thumb.length + 1024];
    final int length = VelmBitmapFactory.EncodeJPEG(thumbnail, stream, stream.length, QUALITY);
    if (length <= 0) {
      fail("the thumbnail could not be encoded", 1);
    }
    final String output = args[1];
    try {
      Files.write(Path.of(output), Arrays.copyOf(stream, length));
    } catch (IOException e) {
      fail(output + ": cannot be written", 1);
    }
    System.out.printf("%s: %s, %d x %d, decoded at 1/%d%n", input,
        size[2] == 1 ? "JPEG" : "BMP", fullWidth, fullHeight, sampleSize);
    System.out.printf("thumbnail %d x %d through the natives: %s%n", thumbWidth, thumbHeight,
        output);
  }

  private static void fail(String message, int status) {
    System.err.println(message);
    System.exit(status);
  }
}
