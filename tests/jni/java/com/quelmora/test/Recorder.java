// Records the calls of the generated Android layer stand-ins and answers
// them with what the test set.
package com.quelmora.test;

import java.util.HashMap;
import java.util.Map;

public class Recorder {
    private static final StringBuilder log = new StringBuilder();
    private static final Map<String, String> answers = new HashMap<>();
    private static final Map<String, String> errors = new HashMap<>();

    public static synchronized String call(String receiver, String method, String... args) {
        log.append(receiver).append('.').append(method).append('(');
        for (int i = 0; i < args.length; ++i) log.append(i > 0 ? ", " : "").append(args[i]);
        log.append(")\n");
        String key = receiver + "." + method;
        if (errors.containsKey(key)) throw new IllegalStateException(errors.get(key));
        String a = answers.get(key);
        return a == null ? "" : a;
    }

    public static String or(String value, String fallback) { return value.isEmpty() ? fallback : value; }

    public static synchronized void answer(String key, String value) { answers.put(key, value); }
    public static synchronized void fail(String key, String message) { errors.put(key, message); }

    public static synchronized String take() {
        String s = log.toString();
        log.setLength(0);
        return s;
    }
}
