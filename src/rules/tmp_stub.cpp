// placeholder until the first rules source lands
namespace lumo {}
