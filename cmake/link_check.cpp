// Linked with one layer's whole library: the build fails when the layer calls a layer it does
// not link (see talmo_layer in TalmoOptions.cmake).
int main()
{
    return 0;
}
