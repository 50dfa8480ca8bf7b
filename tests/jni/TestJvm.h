// One JVM per process for the JNI tests and the benchmark, with the Java
// test classes on its class path. Created on first use, never destroyed (a
// JVM cannot be created twice in one process).
#pragma once

#include <jni.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qeltest {

inline JavaVM* TestJvm(const std::vector<std::string>& extraOptions = {}) {
    static JavaVM* vm = [&] {
        std::vector<std::string> opts = {std::string("-Djava.class.path=") + QEL_JAVA_TEST_CLASSES, "-Xrs",
                                         "-Xss2m"};
        opts.insert(opts.end(), extraOptions.begin(), extraOptions.end());
        std::vector<JavaVMOption> jopts;
        for (auto& o : opts) jopts.push_back(JavaVMOption{const_cast<char*>(o.c_str()), nullptr});
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_8;
        args.nOptions = static_cast<jint>(jopts.size());
        args.options = jopts.data();
        args.ignoreUnrecognized = JNI_FALSE;
        JavaVM* created = nullptr;
        JNIEnv* env = nullptr;
        if (JNI_CreateJavaVM(&created, reinterpret_cast<void**>(&env), &args) != JNI_OK)
            throw std::runtime_error("cannot create the Java VM");
        return created;
    }();
    return vm;
}

inline JNIEnv* TestEnv() {
    JNIEnv* env = nullptr;
    TestJvm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8);
    return env;
}

}  // namespace qeltest
