// Built with contraction on, so that the compiler fuses this multiply and add wherever the machine
// has an instruction for it: the disassembly test's proof that it would see one.
double fusedCanary(double a, double b, double c)
{
    return a * b + c;
}
