// Compiles the precompiled headers that the test programs of one kind reuse (see talmo_finish
// in TalmoOptions.cmake); the program itself does nothing.
int main()
{
    return 0;
}
