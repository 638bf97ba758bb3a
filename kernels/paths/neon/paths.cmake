# aarch64's one path, NEON, in the compiler's default for the target.
set(tarquenPathOptions_neon)
set(tarquenMachineSources)
