package yavtest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.function.BooleanSupplier;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;

/**
 * Base of the tests of the natives: loads the library, and after every test checks that no
 * bitmap is left locked and that every handle the test got now acts as dead.
 */
public abstract class NativeTestBase {
  private final List<String> names = new ArrayList<>();
  private final List<BooleanSupplier> deadChecks = new ArrayList<>();

  @BeforeAll
  static void loadLibrary() {
    System.loadLibrary("YAVCoder");
  }

  /** Registers a handle the test got; isDead must be true once the test is over. */
  protected void expectDead(String name, BooleanSupplier isDead) {
    names.add(name);
    deadChecks.add(isDead);
  }

  @AfterEach
  void nothingLeftBehind() {
    assertEquals(0, Bitmap.lockedBitmaps(), "bitmaps still locked");
    for (int i = 0; i < deadChecks.size(); ++i) {
      assertTrue(deadChecks.get(i).getAsBoolean(), names.get(i) + " is still live");
    }
  }

  /** The third-party image folder, or null when it is absent. */
  protected static Path corpus() {
    for (String var : new String[] {"YAV_CORPUS", "YAV_CORPUS_DEFAULT"}) {
      String dir = System.getenv(var);
      if (dir != null && Files.isDirectory(Paths.get(dir))) {
        return Paths.get(dir);
      }
    }
    return null;
  }

  /** Runs a program without a shell and returns its standard output; null on failure. */
  public static byte[] run(String... argv) throws IOException, InterruptedException {
    Process p = new ProcessBuilder(argv).redirectError(ProcessBuilder.Redirect.DISCARD).start();
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    try (InputStream in = p.getInputStream()) {
      in.transferTo(out);
    }
    return p.waitFor() == 0 ? out.toByteArray() : null;
  }
}
