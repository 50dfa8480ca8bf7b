// Small Java methods the JNI tests and the benchmark call directly.
package com.quelmora.test;

import com.quelmora.engine.EnginePlayer;

public class Probe {
    public static int calls;

    public static String echo(String s) { return s; }
    public static int units(String s) { return s.length(); }
    public static int codePoints(String s) { return s.codePointCount(0, s.length()); }
    public static String fromCodePoints(int a, int b) {
        return new String(Character.toChars(a)) + new String(Character.toChars(b));
    }
    public static void touch(String s) { ++calls; }
    public static long twice(long v) { return 2 * v; }
    public static double half(double v) { return v / 2; }
    public static boolean not(boolean v) { return !v; }
    public static void raise(String message) { throw new IllegalArgumentException(message); }
    public static String raiseNull() { throw new NullPointerException(); }

    // Messages sent the way the Android layer sends them: from its own threads.
    public static void sendFromThreads(final int threads, final int each) {
        for (int t = 0; t < threads; ++t) {
            final int id = t;
            new Thread(() -> {
                for (int i = 0; i < each; ++i)
                    EnginePlayer.SendMessage(
                        "SdkInterface", "BeCallFunc", "t" + id + " #" + i + " \uD83D\uDE00");
            }).start();
        }
    }
}
